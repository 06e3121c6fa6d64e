/*
 * Maps a draw in [0, 1) linearly: 0.5 between 2 and 4 gives 3.
 */
#include "platform/linux/SystemRandom.h"

#include <QRandomGenerator>

double SystemRandom::uniform(double low, double high)
{
    return low + (high - low) * QRandomGenerator::system()->generateDouble();
}
