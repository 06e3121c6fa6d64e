#include "pages/addwords/WordPrices.h"

#include <algorithm>
#include <cmath>

namespace {

qint64 atLeastZero(qint64 value)
{
    return std::max<qint64>(0, value);
}

} // namespace

WordPrices::WordPrices(const WordsPricing &pricing)
    : m_rupeesPerThousand(atLeastZero(pricing.rupeesPerThousand))
    , m_wordsPerUnit(atLeastZero(pricing.wordsPerUnit))
    , m_localCurrency(pricing.localCurrency)
{
    // A price that is not a number reads as none; a negative one as 0.
    if (pricing.localUnitPrice && std::isfinite(*pricing.localUnitPrice))
        m_localUnitPrice = std::max(0.0, *pricing.localUnitPrice);
}

qint64 WordPrices::product(qint64 a, qint64 b)
{
    qint64 out = 0;
    if (__builtin_mul_overflow(a, b, &out) || out > ceiling)
        return ceiling;
    return out;
}

qint64 WordPrices::rupees(qint64 amount) const
{
    return product(atLeastZero(amount) / 1000, m_rupeesPerThousand);
}

std::optional<qint64> WordPrices::localHundredths(qint64 amount) const
{
    if (!m_localCurrency || !m_localUnitPrice || m_wordsPerUnit < 1)
        return std::nullopt;
    const double units = double(atLeastZero(amount) / m_wordsPerUnit);
    const double hundredths = *m_localUnitPrice * units * 100;
    // Held below the ceiling before rounding: a double past qint64's range has no rounded value.
    if (!(hundredths < double(ceiling)))
        return ceiling;
    return std::lround(hundredths);
}
