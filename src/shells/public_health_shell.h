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

protected:
    void activationStep() override;

private:
    void creationStep();
    void startAutoBackupTimer(std::int32_t minutes);

    QTimer* timer1_ = nullptr;  // one-shot clean-up two seconds after activation
    QTimer* timer2_ = nullptr;  // dated copy every AutoBackupInterval minutes
};

extern TForm2* Form2;

}  // namespace shells
