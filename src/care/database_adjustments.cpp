#include "care/database_adjustments.h"

#include <stop_token>

#include "data/database_error.h"
#include "data/sql_connection.h"

namespace care {

const std::array<AdjustmentStep, 3> kSupplierCodeSteps = {{
    {"Formatando CODIGO DO FORNECEDOR na tabela de COMPRAS",
     "update compras set codigofornecedor = reverse(substring(reverse('0000'||codigofornecedor) from 1 for "
     "4))"},
    {"Formatando CODIGO DO FORNECEDOR na tabela de NFISCAL",
     "update NFISCAL set codigofornecedor = reverse(substring(reverse('0000'||codigofornecedor) from 1 for "
     "4))"},
    {"Formatando CODIGO DO FORNECEDOR na tabela de FORNECEDORES",
     "update forneced set codigo = reverse(substring(reverse('0000'||codigo) from 1 for 4))"},
}};

namespace {

// Runs one statement; returns false when the program was asked to end before it completed.
bool runStatement(CareView& view, data::SQLConnection& connection, const char* statement) {
    return view.runBlocking(ProgressStyle::Share, [&](std::stop_token stop, WorkProgress&) {
        if (stop.stop_requested()) return;
        // An end of the program abandons the statement on the server instead of waiting for it.
        std::stop_callback cancel(stop, [&] { connection.cancelRunningOperation(); });
        try {
            connection.executeDirect(statement);
        } catch (const data::DatabaseError&) {
            if (stop.stop_requested()) return;  // abandoned on purpose: nothing to report
            throw;
        }
    });
}

}  // namespace

void adjustSupplierCodes(CareView& view, data::SQLConnection& connection) {
    for (const AdjustmentStep& step : kSupplierCodeSteps) {
        view.showProgressPanel(step.caption);
        if (!runStatement(view, connection, step.statement)) return;
        view.hideProgressPanel();
        view.processMessages();
    }
    view.showMessage(kAdjustmentsDoneMessage);
}

}  // namespace care
