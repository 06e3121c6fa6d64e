#pragma once

#include "service/Records.h"

#include <QString>
#include <optional>

// The price of an amount of words under the service's terms, as numbers: whole rupees (the
// price the service sets, per whole thousand words) and, when the terms carry a local
// currency, its price in hundredths (per whole unit of words, rounded half away from zero).
// Values from the service are read defensively: a negative reads as 0, and a product past
// ceiling is held at ceiling, so no term makes the arithmetic overflow.
class WordPrices
{
public:
    // Past any real price, and exact as a double (the formatters take one).
    static constexpr qint64 ceiling = 1'000'000'000'000'000;

    explicit WordPrices(const WordsPricing &pricing);

    // rupeesPerThousand for each whole thousand of amount.
    qint64 rupees(qint64 amount) const;
    // The local price in hundredths of the currency; absent without a local currency, a unit
    // price or a number of words per unit.
    std::optional<qint64> localHundredths(qint64 amount) const;
    const std::optional<QString> &localCurrency() const { return m_localCurrency; }

    // a * b for a, b >= 0, held at ceiling.
    static qint64 product(qint64 a, qint64 b);

private:
    qint64 m_rupeesPerThousand = 0;
    qint64 m_wordsPerUnit = 0;
    std::optional<double> m_localUnitPrice;
    std::optional<QString> m_localCurrency;
};
