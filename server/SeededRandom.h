#pragma once

#include <QtGlobal>

// A small deterministic generator (splitmix64): the demo data and every group's members come
// out the same for the same seed on every machine and every start.
class SeededRandom
{
public:
    explicit SeededRandom(quint64 seed) : m_state(seed) {}

    quint64 Next()
    {
        m_state += 0x9E3779B97F4A7C15ULL;
        return Mix(m_state);
    }
    // Uniform enough in [low, high] for demo data.
    qint64 Between(qint64 low, qint64 high)
    {
        return low + static_cast<qint64>(Next() % static_cast<quint64>(high - low + 1));
    }

    static quint64 Mix(quint64 z)
    {
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }

private:
    quint64 m_state;
};
