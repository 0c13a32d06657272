// The test-environment shell: starts the test copies of the modules. Opened by the pharmacy shell.
#pragma once

#include "shells/shell_window.h"

namespace shells {

class TForm5 : public ShellWindow {
    Q_OBJECT

public:
    explicit TForm5(Parts parts = Parts::Now);
    ~TForm5() override;

protected:
    void buildParts() override;
    void showStep() override;
    void activationStep() override;

private:
    void creationStep();
};

extern TForm5* Form5;

}  // namespace shells
