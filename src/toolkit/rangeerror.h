#pragma once

#include <stdexcept>

// The error a value or an offset outside its range raises; it ends the current command.
class ERangeError : public std::runtime_error
{
  public:
    ERangeError() : std::runtime_error("Range check error") {}
};

// value, if it lies in low..high; otherwise the range error.
inline int RangeChecked(int value, int low, int high)
{
    if (value < low || value > high)
        throw ERangeError();
    return value;
}
