#pragma once

// The panel with its engine, on the engine's rig.

#include "EngineRig.h"
#include "MetronomeView.h"

using EngineRig = EngineRigFor<CMetronomeView>;
