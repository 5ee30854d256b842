// engine/shared/option_values.cpp
#include "engine/shared/option_values.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdlib>
#include <cstring>

namespace {

// Digits beyond these are dropped from a decimal fraction, so that 10^digits still fits an
// unsigned long; a "/" denominator may not exceed the same bound, which keeps libmad's
// scaling of the fraction to MAD_TIMER_RESOLUTION free of overflow.
constexpr int FRACTION_DIGITS_MAX = 9;
constexpr unsigned long DENOMINATOR_MAX = 1000000000UL;

// Whole seconds of one time term. Well inside a long even when every term of the longest
// argument the kernel passes is summed.
constexpr unsigned long TERM_SECONDS_MAX = 1000000000000UL;

const char *blanks_skip(const char *p)
{
    while (std::isblank(static_cast<unsigned char>(*p)))
        ++p;
    return p;
}

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// Reads one or more decimal digits into value, refusing a value above limit.
bool digits_parse(const char *&p, unsigned long limit, unsigned long &value)
{
    if (!is_digit(*p))
        return false;
    value = 0;
    for (; is_digit(*p); ++p) {
        unsigned long digit = static_cast<unsigned long>(*p - '0');
        if (digit > limit || value > (limit - digit) / 10)
            return false;
        value = value * 10 + digit;
    }
    return true;
}

// "." always works; the locale's decimal point as well, for users who type "2,5".
bool decimal_point_skip(const char *&p)
{
    if (*p == '.') {
        ++p;
        return true;
    }
    const char *point = std::localeconv()->decimal_point;
    std::size_t length = point != nullptr ? std::strlen(point) : 0;
    if (length == 0 || std::strncmp(p, point, length) != 0)
        return false;
    p += length;
    return true;
}

// Digits after a decimal point, as numerator over a power of ten.
bool fraction_parse(const char *&p, unsigned long &numerator, unsigned long &denominator)
{
    if (!is_digit(*p))
        return false;
    numerator = 0;
    denominator = 1;
    for (int count = 0; is_digit(*p); ++p, ++count) {
        if (count >= FRACTION_DIGITS_MAX)
            continue;
        numerator = numerator * 10 + static_cast<unsigned long>(*p - '0');
        denominator *= 10;
    }
    return true;
}

// One term: fields joined by ":", each ":" multiplying the value so far by 60, then an
// optional fraction. With "/" the whole term before it is the numerator over the
// denominator that follows: "1:30/2" is 90 / 2 = 45 s, "1:00/30" is 2 s.
bool term_parse(const char *&p, mad_timer_t &term)
{
    unsigned long seconds = 0;
    unsigned long field = 0;
    if (!digits_parse(p, TERM_SECONDS_MAX, field))
        return false;
    while (*p == ':') {
        ++p;
        if (seconds > (TERM_SECONDS_MAX - field) / 60)
            return false;
        seconds = (seconds + field) * 60;
        if (!digits_parse(p, TERM_SECONDS_MAX - seconds, field))
            return false;
    }

    unsigned long numerator = 0;
    unsigned long denominator = 1;
    if (*p == '/') {
        ++p;
        if (!digits_parse(p, DENOMINATOR_MAX, denominator) || denominator == 0)
            return false;
        numerator = seconds + field;
        seconds = 0;
    } else {
        seconds += field;
        if (decimal_point_skip(p) && !fraction_parse(p, numerator, denominator))
            return false;
    }
    mad_timer_set(&term, seconds, numerator, denominator);
    return true;
}

// A "+" or "-" (and the blanks after it); answers -1 for "-", else 1.
int sign_skip(const char *&p)
{
    int sign = 1;
    if (*p == '+' || *p == '-') {
        sign = *p == '-' ? -1 : 1;
        p = blanks_skip(p + 1);
    }
    return sign;
}

}   // namespace

bool count_parse(const char *text, int &count)
{
    if (text == nullptr || *text == '\0')
        return false;
    char *end = nullptr;
    errno = 0;
    long value = std::strtol(text, &end, 10);
    if (*end != '\0' || errno == ERANGE || value < 1 || value > INT_MAX)
        return false;
    count = static_cast<int>(value);
    return true;
}

// Case does not matter in "dB".
bool decibel_parse(const char *text, double &decibels)
{
    const char *p = blanks_skip(text);
    double sign = *p == '-' ? -1.0 : 1.0;
    if (*p == '+' || *p == '-')
        ++p;
    unsigned long whole = 0;
    if (!digits_parse(p, ULONG_MAX, whole))
        return false;
    unsigned long numerator = 0;
    unsigned long denominator = 1;
    if (decimal_point_skip(p) && !fraction_parse(p, numerator, denominator))
        return false;
    p = blanks_skip(p);
    if (strncasecmp(p, "dB", 2) == 0)
        p = blanks_skip(p + 2);
    if (*p != '\0')
        return false;
    decibels = sign * (static_cast<double>(whole) +
                       static_cast<double>(numerator) / static_cast<double>(denominator));
    return true;
}

int time_parse(mad_timer_t &timer, const char *text)
{
    if (text == nullptr)
        return -1;
    const char *p = blanks_skip(text);
    mad_timer_t total = mad_timer_zero;
    int sign = sign_skip(p);
    for (;;) {
        mad_timer_t term = mad_timer_zero;
        if (!term_parse(p, term))
            return -1;
        if (sign < 0)
            mad_timer_negate(&term);
        mad_timer_add(&total, term);
        p = blanks_skip(p);
        if (*p == '\0')
            break;
        if (*p != '+' && *p != '-')
            return -1;
        sign = sign_skip(p);
    }
    timer = total;
    return 0;
}
