#pragma once

// Uniform random numbers for sound and animation (the noise of the synthesized cues, the
// heights of the wave's bars). Injected so tests can script the sequence.
class RandomSource
{
public:
    virtual ~RandomSource() = default;

    // A uniformly distributed double in [low, high].
    virtual double uniform(double low, double high) = 0;
};
