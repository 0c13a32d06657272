/*
 * Checks the database server through the data module's own connection and datasets. checkServer
 * opens SQLConnection1. On failure it sorts the error into an unreachable server, a refused login
 * or a missing database, and reports the steps it could not check as warnings. On success it opens
 * the user and workstation datasets, and for the pharmacy shell checks that their counts allow a
 * login. It sets context.serverReached whenever the server answered, even if the login then
 * failed.
 */
#include "check/server_checks.h"

#include <chrono>
#include <cstddef>
#include <exception>
#include <string>

#include "check/report_texts.h"
#include "config/app_config.h"
#include "data/database_error.h"
#include "data/dataset.h"
#include "data/sql_connection.h"
#include "platform/text.h"

namespace check {

void checkServer(Context& context, data::TDM& dm, Report& report) {
    const std::string database = dm.SQLConnection1.param("Database");
    const std::string shown = utf8(database);
    const std::string notChecked = "not checked: ";
    const Clock::time_point start = Clock::now();
    try {
        dm.SQLConnection1.open();
    } catch (const data::DatabaseError& error) {
        const std::string text = utf8(platform::systemTextToCp1252(error.what()));
        const std::string took = millisecondsSince(start);
        // Whatever the client says once the connection bound has passed, no server answered in time.
        const bool timedOut = Clock::now() - start >= std::chrono::seconds(data::kConnectTimeoutSeconds);
        // Elapsed time overrides the error's own fault. With a bound of 10 s, an error after 12 s
        // is reported as unreachable even if the client called it a refused login.
        switch (timedOut ? data::DatabaseFault::ServerUnreachable : error.fault()) {
            case data::DatabaseFault::ServerUnreachable: {
                report.failed("Firebird server",
                              shown + (timedOut ? ": did not answer within " +
                                                      std::to_string(data::kConnectTimeoutSeconds) + " s"
                                                : ": " + text + " (" + took + ")"),
                              "start the Firebird server on " + utf8(config::AppConfig.CentralServerIp) +
                                  " (systemctl start firebird3.0) and let port 3050 through its firewall");
                // The later steps get warnings rather than no line, so the report still shows each
                // of them.
                report.warning("SYSDBA login", notChecked + "the server did not answer");
                report.warning("main database", notChecked + "the server did not answer");
                return;
            }
            case data::DatabaseFault::LoginRefused:
                // A refused login proves the server answered, so serverReached is set here too.
                context.serverReached = true;
                report.passed("Firebird server", shown + " answers (" + took + ")");
                report.failed("SYSDBA login", "refused: " + text,
                              "set the suite's SYSDBA password on the server (scripts/firebird-server does "
                              "it on a test server)");
                report.warning("main database", notChecked + "the login was refused");
                return;
            case data::DatabaseFault::DatabaseUnavailable:
            case data::DatabaseFault::TableMissing:
            // Every other fault, Other included, is reported as a missing database behind an
            // accepted login.
            case data::DatabaseFault::Other:
                context.serverReached = true;
                report.passed("Firebird server", shown + " answers (" + took + ")");
                report.passed("SYSDBA login", "accepted");
                report.failed(
                    "main database", "no database behind the name: " + text,
                    "on the server, map the alias in /etc/firebird/3.0/databases.conf to the database file: "
                    "C:\\orvalima\\dados\\orvalima.bd = /var/lib/firebird/3.0/data/orvalima.fdb (then "
                    "restart it)");
                return;
        }
    }
    context.serverReached = true;
    report.passed("Firebird server", shown + " answers (" + millisecondsSince(start) + ")");
    report.passed("SYSDBA login", "accepted");
    report.passed("main database", "open");

    // The tables read at the login, through the data module's own datasets and queries.
    bool tablesRead = true;
    std::size_t users = 0;
    std::size_t stations = 0;
    // Both datasets are tried even if the first one fails, so each unreadable table gets its own
    // line.
    for (data::ClientDataSet* dataSet : {&dm.Usuarios, &dm.Estacoes}) {
        try {
            const data::CloseOnExit closed(*dataSet);
            dataSet->open();
            (dataSet == &dm.Usuarios ? users : stations) = dataSet->recordCount();
        } catch (const std::exception& error) {
            tablesRead = false;
            const std::string table = dataSet == &dm.Usuarios ? "USUARIOS" : "ESTACOES";
            report.failed("table " + table,
                          "cannot be read: " + utf8(platform::systemTextToCp1252(error.what())),
                          "create the table " + table + " with the suite's columns in the main database");
        }
    }
    // The count checks below need both tables to have been read.
    if (!tablesRead) return;
    report.passed("tables", "USUARIOS and ESTACOES hold the columns the shell reads");

    if (context.shell != ShellKind::Pharmacy) return;
    // These tables are read at start only when a password is asked for, and the value must equal
    // upper-case "SIM" exactly.
    if (config::AppConfig.AskPasswordAtStart != "SIM") {
        report.passed("users and workstations", "not read at start (PEGAR SENHA NA TELA INICIAL is not SIM)");
    } else if (users == 0) {
        report.failed("users and workstations", "the users table is empty: nobody can log in",
                      "add the pharmacy's users in the suite's user module");
    } else if (stations == 0) {
        report.failed("users and workstations",
                      counted(users, "user") + ", no workstation row: every login stops at the workstation",
                      "add a row of ESTACOES for each user (its USUARIO column naming him)");
    } else {
        report.passed("users and workstations",
                      counted(users, "user") + " and " + counted(stations, "workstation") + " read");
    }
}

}  // namespace check
