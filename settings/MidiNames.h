#pragma once

// The note and percussion lists of the Set Tick dialog's key combo boxes.

#include <QStringList>

namespace MidiNames {

// "MIDI Note 21" .. "MIDI Note 108": item i is key i + 21.
QStringList NoteItems();
// "35 Acoustic Base Drum" .. "81 Open Trangle": item i is key i + 35 of the
// General MIDI percussion map.
QStringList PercussionItems();

} // namespace MidiNames
