#pragma once

// The panel with its engine, on the engine's rig.

#include "OfflineRig.h"
#include "MetronomeView.h"

struct PanelRig : OfflineRig<CMetronomeView> {
    using OfflineRig::OfflineRig;
    CMetronomeView& panel = *subject;
};
