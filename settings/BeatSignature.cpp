/*
 * Splits a stored integer into beats and unit and returns a signature only for an accepted pair:
 * 608 gives 6 and 8, while 605 and 2104 give nothing.
 */
#include "BeatSignature.h"

std::optional<BeatSignature> BeatSignature::FromPacked(int value)
{
    // Truncating division, so -404 gives -4 beats and is refused.
    const BeatSignature signature{value / 100, value % 100};
    const bool beatsOk = signature.nBeats >= 2 && signature.nBeats <= 20;
    const bool unitOk = signature.nUnit == 2 || signature.nUnit == 4 || signature.nUnit == 8;
    if (!beatsOk || !unitOk)
        return std::nullopt;
    return signature;
}
