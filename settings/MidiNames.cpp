/*
 * Builds the item texts for two key lists, numbering the entries upwards from the first key of
 * each kind, so that a list index plus that first key is the MIDI key.
 */
#include "MidiNames.h"

#include "TickSound.h"

namespace MidiNames {

QStringList NoteItems()
{
    QStringList items;
    // Keys 21 to 108 give 88 items, which is why a stored note index runs from 0 to 87.
    for (int key = TickSound::kFirstNoteKey; key <= 108; ++key)
        items.append(QStringLiteral("MIDI Note %1").arg(key));
    return items;
}

QStringList PercussionItems()
{
    // Spelled as the program has always shown them.
    static const char* const names[] = {
        "Acoustic Base Drum", "Base Drum 1",   "Side Stick",     "Acoustic Snare", "Hand Clap",      "Electric Snare",
        "Low Floor Tom",      "Closed Hi Hat", "High Floor Tom", "Pedal Hi Hat",   "Low Tom",        "Open Hi Hat",
        "Low-Mid Tom",        "Hi-Mid Tom",    "Crash Cymbal 1", "High Tom",       "Ride Cymbal 1",  "Chinese Cymbal",
        "Ride Bell",          "Tambourine",    "Splash Cymbal",  "Cowbell",        "Crash Cymbal 2", "Vibraslap",
        "Ride Cymbal 2",      "Hi Bongo",      "Low Bongo",      "Mute Hi Conga",  "Open Hi Conga",  "Low Conga",
        "High Timbale",       "Low Timbale",   "High Agogo",     "Low Agogo",      "Cabasa",         "Maracas",
        "Short Whistle",      "Long Whistel",  "Short Guiro",    "Long Guiro",     "Claves",         "Hi Wood Block",
        "Low Wood Block",     "Mute Cuica",    "Open Cuica",     "Mute Triangle",  "Open Trangle",
    };
    QStringList items;
    // The number comes from the position in the table, not from the name, so a name inserted or
    // dropped shifts the key of those after it. "Tambourine" has index 19 and becomes "54
    // Tambourine".
    int key = TickSound::kFirstPercussionKey;
    for (const char* name : names)
        items.append(QStringLiteral("%1 %2").arg(key++).arg(QLatin1String(name)));
    return items;
}

} // namespace MidiNames
