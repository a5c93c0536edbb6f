// Wraps a Qt binary resource file in the language module's envelope.
// Usage: packmodule <input.rcc> <output>

#include "resources/ModuleEnvelope.h"

#include <QFile>
#include <QSaveFile>

#include <cstdio>

// Holds the whole input in memory, seals it in one call and writes the result, exiting with 2 for
// wrong usage and 1 for a file failure.
int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <input.rcc> <output>\n", argv[0]);
        return 2;
    }
    QFile input(QString::fromLocal8Bit(argv[1]));
    if (!input.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "packmodule: cannot read %s\n", argv[1]);
        return 1;
    }
    QSaveFile output(QString::fromLocal8Bit(argv[2]));
    // Order matters: commit() runs only after a successful write, and without it QSaveFile leaves
    // any existing output file untouched.
    if (!output.open(QIODevice::WriteOnly) || output.write(platform::sealEnvelope(input.readAll())) < 0
        || !output.commit()) {
        std::fprintf(stderr, "packmodule: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
