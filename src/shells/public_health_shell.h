// The public-health shell ("Farmácia Viva" programmes), shown for the argument "PMB".
#pragma once

#include "shells/shell_window.h"

class QTimer;

namespace shells {

class TForm2 : public ShellWindow {
    Q_OBJECT

public:
    TForm2();
    ~TForm2() override;

    QTimer* timer1() const { return timer1_; }
    QTimer* timer2() const { return timer2_; }

    // `Timer1`: the clean-up of the schema-change files, with the failure list in c:\orvalima.
    void Timer1Timer();

    // Each period of Timer2: a dated copy of the database, with the timer stopped meanwhile so that
    // the next period starts when this copy (and its messages) ended. Errors are discarded.
    void Timer2Timer();

protected:
    void buildParts() override;
    void activationStep() override;

private:
    void creationStep();
    void startAutoBackupTimer(std::int32_t minutes);

    QTimer* timer1_ = nullptr;  // one-shot clean-up two seconds after activation
    QTimer* timer2_ = nullptr;  // dated copy every AutoBackupInterval minutes
    // A period that came while another long work ran; its copy follows that work.
    bool timer2Pending_ = false;
};

extern TForm2* Form2;

}  // namespace shells
