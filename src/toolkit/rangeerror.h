#pragma once

#include <QPointer>
#include <QWidget>

#include <stdexcept>

// The error a value or an offset outside its range raises; it ends the current command. It
// knows the control that held the value, if any, so that the user is led to it.
class ERangeError : public std::runtime_error
{
  public:
    explicit ERangeError(const QWidget* source = nullptr)
        : std::runtime_error("Range check error"), m_source(const_cast<QWidget*>(source))
    {
    }

    // The control whose value was out of range, while it lives.
    QWidget* source() const { return m_source; }

  private:
    QPointer<QWidget> m_source;
};

// value, if it lies in low..high; otherwise the range error, raised by source.
inline int RangeChecked(int value, int low, int high, const QWidget* source = nullptr)
{
    if (value < low || value > high)
        throw ERangeError(source);
    return value;
}
