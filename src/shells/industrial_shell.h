// The industrial shell, shown for the argument "IND"; one is also created hidden at every start.
#pragma once

#include "shells/shell_window.h"

class QTimer;

namespace shells {

class TForm4 : public ShellWindow {
    Q_OBJECT

public:
    explicit TForm4(Parts parts = Parts::Now);
    ~TForm4() override;

    QTimer* timer1() const { return timer1_; }

    // `Timer1`: the clean-up of the schema-change files, with the failure list in ExeDir.
    void Timer1Timer();

protected:
    void buildParts() override;
    void activationStep() override;

private:
    void creationStep();

    QTimer* timer1_ = nullptr;  // one-shot clean-up two seconds after activation
};

extern TForm4* Form4;

}  // namespace shells
