#pragma once

// Counts wheel turns in whole notches of 120 units of angle, the step of an ordinary wheel: a
// high-resolution wheel or a touchpad sends each notch as many small turns. Turning back starts
// the count afresh.
class WheelSteps
{
  public:
    static constexpr int Notch = 120;

    // Adds a turn (up positive) and returns the whole notches it completes, up positive.
    int add(int angle)
    {
        if ((m_angle > 0 && angle < 0) || (m_angle < 0 && angle > 0))
            m_angle = 0;
        m_angle += angle;
        const int notches = m_angle / Notch;
        m_angle -= notches * Notch;
        return notches;
    }

    void reset() { m_angle = 0; }

  private:
    int m_angle = 0;
};
