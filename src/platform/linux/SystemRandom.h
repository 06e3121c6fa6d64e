#pragma once

#include "platform/RandomSource.h"

// Draws from the system's random source (getrandom through QRandomGenerator::system()).
class SystemRandom final : public RandomSource
{
public:
    double uniform(double low, double high) override;
};
