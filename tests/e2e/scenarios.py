#!/usr/bin/python3
"""End-to-end scenarios: the built program started as a separate process on a private desktop, in a
prepared installation, and used only as a person or a screen reader uses it. Each scenario checks
what lands on disk and which module processes start.

    scenarios.py <scenario> --program <orvalima> --module <test module> --source-dir <project>

Exit status 0 when the scenario passed, 1 on a failure, with what was seen.
"""

import argparse
import contextlib
import fcntl
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from desktop import Desktop, adopting_nothing, descendants, is_running, reap_children  # noqa: E402
from installation import SAMBA_UNC_ROOT, SERVER, Installation  # noqa: E402
from screen import ScreenUser, panel_holding, wait_until  # noqa: E402

DATABASE_LOCK = "/tmp/orvalima-firebird-tests.lock"
# Held for the whole of a scenario on the share of scripts/samba-share, which other tests use too.
SHARE_LOCK = "/tmp/orvalima-samba-tests.lock"
DATABASE = "127.0.0.1:C:\\orvalima\\dados\\orvalima.bd"
DATABASE_PASSWORD = "quartzfen"

PHARMACY_TITLE = "  ORVALIMA - Versão 23.4"
PUBLIC_HEALTH_TITLE = "  DEZOVURO VEVE - Versão 18"
INDUSTRIAL_TITLE = "  VID Uvezaderu - Versão 18"
PHARMACY_NAME = "Farmácia São João"


class Failure(AssertionError):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


_started = time.monotonic()


def say(message):
    print("[%5.1fs] %s" % (time.monotonic() - _started, message), flush=True)


def read_bytes(path):
    with open(path, "rb") as file:
        return file.read()


def database_contents(size, seed):
    """Bytes standing for a database file: part random, part repetitive, as database pages are."""
    generator = random.Random(seed)
    half = size // 2
    return generator.randbytes(half) + (b"ORVALIMA-PAGE-" * (size // 14 + 1))[: size - half]


def day_parity_names(day):
    suffix = "1" if day % 2 == 1 else "2"
    return "ORVALIMA%s.BD" % suffix, "ORVALIMAInterfac%s.BD" % suffix


def stamps_between(before, after):
    """Every "dd.mm.yyyy_hh.nn" stamp of a minute from `before` to `after` (seconds since the epoch)."""
    stamps = set()
    moment = before - before % 60
    while moment <= after:
        stamps.add(time.strftime("%d.%m.%Y_%H.%M", time.localtime(moment)))
        moment += 60
    return stamps


def module_processes(name):
    """Process ids of the running module processes (descendants of this test) started as `name`."""
    found = []
    for pid in descendants():
        try:
            with open("/proc/%d/cmdline" % pid, "rb") as cmdline:
                program = cmdline.read().split(b"\0")[0].decode("utf-8", "replace")
        except OSError:
            continue
        if os.path.basename(program) == name:
            found.append(pid)
    return found


class Run:
    """One scenario's run: its installation, its desktop, the program and the person using it."""

    def __init__(self, arguments, root, desktop, on_share=False):
        self.arguments = arguments
        self.root = root
        self.desktop = desktop
        self.installation = Installation(root, arguments.program, arguments.module, on_share=on_share)
        self.share_server = ShareServer(arguments.source_dir) if on_share else None
        self.process = None
        self.user = None
        self.progress_panel = None
        self.output_path = os.path.join(root, "program-output.txt")

    def start(self, *arguments, modules_stay=False):
        output = open(self.output_path, "ab")
        self.process = subprocess.Popen(
            [self.installation.program] + list(arguments), cwd=self.installation.folder,
            env=self.desktop.program_env(self.installation.env(modules_stay)), stdin=subprocess.DEVNULL,
            stdout=output, stderr=subprocess.STDOUT)
        output.close()
        self.user = ScreenUser(self.desktop, self.process.pid)
        return self.process

    def wait_end(self, timeout, what):
        try:
            status = self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise Failure("%s: the program did not end within %d seconds" % (what, timeout))
        check(status == 0, "%s: the program ended with status %d" % (what, status))

    def wait_started(self, name, arguments, timeout=15):
        """Waits until the module `name` has been started with exactly `arguments`."""
        wanted = (name, list(arguments))
        wait_until(lambda: wanted in self.installation.started_modules(), timeout,
                   lambda: "the module %s was not started with %s; starts noted: %s"
                   % (name, arguments, self.installation.started_modules()))

    def no_message_box_for(self, seconds, what):
        """Watches the screen for a while: no message box may appear."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            boxes = self.user.message_boxes()
            if boxes:
                text, _ = self.user.message_box()
                raise Failure("%s: a message box appeared: %r" % (what, text))
            time.sleep(0.1)

    def background_picture(self, window):
        """The background picture `Image1`: the largest picture shown in the window."""
        def largest():
            pictures = [(element.extents(), element) for element in window.find_all("image")]
            pictures = [(w * h, element) for (_, _, w, h), element in pictures if w > 0 and h > 0]
            return max(pictures, key=lambda pair: pair[0])[1] if pictures else None

        return wait_until(largest, 10, "the window shows no background picture")

    def choose_popup_entry(self, window, caption):
        """Right-clicks the background picture and chooses `caption` in the menu that opens."""
        self.user.choose_popup_entry(self.background_picture(window), caption)

    def wait_for_daily_copies(self, day_before, started, what):
        """Waits until both daily copies of the day's parity are in the backup folder, made after
        `started` (seconds since the epoch) on the day `day_before` or the next. A copy is whole from
        the moment its name shows: it is written under another name and renamed when complete."""
        backup = self.installation.backup_folder
        main_sources = read_bytes(self.installation.main_database)
        interface_sources = read_bytes(self.installation.interface_database)

        def whole_if_there(copy, sources):
            if not os.path.exists(copy):
                return False
            check(read_bytes(copy) == sources, "%s: %s shows under its name before it is whole" % (what, copy))
            return True

        def copies_done():
            for day in {day_before, time.localtime().tm_mday}:
                main_name, interface_name = day_parity_names(day)
                main_copy = os.path.join(backup, main_name)
                interface_copy = os.path.join(backup, interface_name)
                main_there = whole_if_there(main_copy, main_sources)
                if whole_if_there(interface_copy, interface_sources) and main_there:
                    return main_copy
            return None

        main_copy = wait_until(copies_done, 60, lambda: "%s: the daily copies were not made; backup folder holds %s"
                               % (what, sorted(os.listdir(backup))))
        wait_until(lambda: not self.progress_panel.showing, 60,
                   "%s: the progress panel stayed on the screen after the copies" % what)
        # The copy carries the moment it was made, not the source file's old time; on a share, also
        # as the server keeps it (a server may set a time of its own when the file is closed).
        main_name = os.path.basename(main_copy)
        interface_name = main_name.replace("ORVALIMA", "ORVALIMAInterfac")
        made_by = time.time()
        for name, sources in ((main_name, main_sources), (interface_name, interface_sources)):
            for view in self.backup_views(name):
                check(read_bytes(view) == sources, "%s: %s differs from its database file" % (what, view))
                check(started - 1 <= os.stat(view).st_mtime <= made_by + 1,
                      "%s: the daily copy %s has the time %s instead of the time it was made"
                      % (what, view, time.ctime(os.stat(view).st_mtime)))
        return main_copy

    def backup_views(self, name):
        """The file `name` of the backup folder as the program sees it and, on a share, as the
        server keeps it."""
        views = [os.path.join(self.installation.backup_folder, name)]
        if self.installation.on_share:
            views.append(os.path.join(self.installation.server_backup_folder, name))
        return views

    def check_backup_folder_holds(self, names, what):
        """The backup folder holds exactly `names`: no temporary, nothing else (both views on a share)."""
        folders = [self.installation.backup_folder]
        if self.installation.on_share:
            folders.append(self.installation.server_backup_folder)
        for folder in folders:
            found = sorted(os.listdir(folder))
            check(found == sorted(names), "%s: %s holds %s, expected %s" % (what, folder, found, sorted(names)))

    def watch_progress_panel(self, window):
        """Finds the shell's progress panel `Painel_Fazendo_BKP` (hidden at rest) for later checks."""
        self.progress_panel = panel_holding(window, "progress bar")

    def close_shell_with_sair(self, window):
        self.user.press_button("Sair", within=window)
        self.wait_end(20, "after \"Sair\"")


# ---------------------------------------------------------------------------------------------
# The scenarios

SCENARIOS = {}
# The scenarios that use the real share of scripts/samba-share.
SHARE_SCENARIOS = set()


def scenario(function):
    SCENARIOS[function.__name__.replace("_", "-")] = function
    return function


def share_scenario(function):
    SHARE_SCENARIOS.add(function.__name__.replace("_", "-"))
    return scenario(function)


class ShareServer:
    """The Samba server of scripts/samba-share, stopped and started again under the mount, as a
    central server goes away and comes back while workstations use its share."""

    def __init__(self, source_dir):
        self.script = os.path.join(source_dir, "scripts", "samba-share")
        self.stopped = False

    def _run(self, option):
        # The server started detaches from the script: it must not become a descendant of this test,
        # whose end ends every descendant.
        with adopting_nothing():
            result = subprocess.run([self.script, option], stdin=subprocess.DEVNULL, capture_output=True,
                                    text=True)
        check(result.returncode == 0, "samba-share %s failed:\n%s%s" % (option, result.stdout, result.stderr))

    def stop(self):
        """Stops smbd; gives back the moment (time.monotonic()) the stop was asked for."""
        asked = time.monotonic()
        self.stopped = True
        self._run("--stop-server")
        say("smbd stopped (%.1f s to stop)" % (time.monotonic() - asked))
        return asked

    def start(self):
        """Starts smbd and waits until the share answers through the mount again."""
        self._run("--start-server")
        self.stopped = False
        wait_for_share(60)
        say("smbd started; the share answers")


def share_answers():
    """Whether the share's backup folder lists through the mount (asked in a process of its own,
    which a mount that hangs cannot stop)."""
    try:
        result = subprocess.run(["ls", os.path.join(SAMBA_UNC_ROOT, SERVER, "orvalima", "backup")],
                                stdin=subprocess.DEVNULL, capture_output=True, timeout=10)
    except subprocess.TimeoutExpired:
        return False
    return result.returncode == 0


def wait_for_share(timeout):
    wait_until(share_answers, timeout, "\\\\%s\\orvalima does not answer under %s (is scripts/samba-share running?)"
               % (SERVER, SAMBA_UNC_ROOT), interval=0.5)


@contextlib.contextmanager
def test_lock(path, what):
    """Held for a whole scenario: other tests use the same `what` (the share, the database rows)."""
    with open(path, "a+") as lock:
        waited = time.monotonic()
        fcntl.flock(lock, fcntl.LOCK_EX)
        waited = time.monotonic() - waited
        if waited >= 1:
            say("waited %.0f seconds for the %s test lock" % (waited, what))
        try:
            yield
        finally:
            fcntl.flock(lock, fcntl.LOCK_UN)


def share_lock():
    return test_lock(SHARE_LOCK, "share")


def database_lock():
    return test_lock(DATABASE_LOCK, "database")


def isql(statements):
    """Runs SQL on the main database as SYSDBA; gives back what isql printed."""
    result = subprocess.run(["isql-fb", "-q", "-user", "SYSDBA", "-password", DATABASE_PASSWORD, DATABASE],
                            input="set list on;\n" + statements, capture_output=True, text=True)
    check(result.returncode == 0, "the Firebird server does not answer (start it with scripts/firebird-server): %s"
          % result.stderr)
    return result.stdout


def prepare_demo_database(run):
    """The real Firebird server with its demo users and their workstation rows, which
    scripts/firebird-server --demo puts back when they are missing or BALCAO, who logs in here, has
    another workstation row too (his login could bind to that one)."""
    def demo_rows_present():
        answer = isql("select count(*) as ROWS_FOUND from ESTACOES e join USUARIOS u on u.CODIGO = e.ESTACAO "
                      "where e.ESTACAO = '01' and e.USUARIO = 'BALCAO' and e.DATBASNAM <> '' "
                      "and (select count(*) from ESTACOES s where upper(s.USUARIO) = 'BALCAO') = 1;\n")
        return re.search(r"^ROWS_FOUND\s+1$", answer, re.MULTILINE) is not None

    if demo_rows_present():
        return
    script = os.path.join(run.arguments.source_dir, "scripts", "firebird-server")
    result = subprocess.run([script, "--demo"], stdin=subprocess.DEVNULL, capture_output=True, text=True)
    check(result.returncode == 0 and demo_rows_present(), "the demo users could not be stored:\n%s%s"
          % (result.stdout, result.stderr))


def user_code_of_key(key):
    """CODIGO of the USUARIOS row whose key is `key` (None when there is no such row)."""
    check(re.fullmatch(r"[A-P]+", key) is not None, "the key %r is not a scrambled name" % key)
    answer = isql("select CODIGO from USUARIOS where USUARIO = '%s';\n" % key)
    match = re.search(r"^CODIGO\s+(\S+)", answer, re.MULTILINE)
    return match.group(1) if match else None


@scenario
def typical_morning(run):
    """No argument, login asked: the day's copies, the login of a demo user, the activity files, the
    caption with name and workstation, and "Cadastros" > "Clientes" starting customers.exe."""
    installation = run.installation
    installation.write_ini(installation.standard_settings("SIM", pharmacy=PHARMACY_NAME))
    installation.install_modules("customers.exe")
    installation.write_databases(database_contents(3 << 20, 1), database_contents(1 << 20, 2))
    interfac = os.path.join(installation.folder, "Interfac")
    day_before = time.localtime().tm_mday
    started = time.time()

    run.start(modules_stay=True)
    user = run.user
    window = user.window(PHARMACY_TITLE + " - " + PHARMACY_NAME)
    run.watch_progress_panel(window)
    say("ok: the pharmacy shell opened: %r" % window.name)
    check(user.is_showing("label", "Identificação do Usuário", within=window), "the login panel is not shown")
    check(not user.is_showing("push button", "Venda Fórm.", within=window), "the button bar shows during the login")
    say("ok: the login panel is shown, the button bar hidden")

    run.wait_for_daily_copies(day_before, started, "at the first start of the day")
    say("ok: the day's copies of both database files are in the backup folder")

    # The shell waits at its login panel while other tests use the database rows.
    with database_lock():
        prepare_demo_database(run)
        # The field is found as a screen reader's user finds it: by the name its label gives it.
        name_field = user.find("text", "Nome", within=window)
        check([label.name for label in name_field.labels()] == ["Nome"],
              "the field \"Nome\" is not labelled by its label: %s" % [l.name for l in name_field.labels()])
        wait_until(lambda: name_field.focused, 10, "the field \"Nome\" does not have the focus")
        user.type_text("balcao")
        wait_until(lambda: name_field.text() == "balcao", 10,
                   lambda: "the typed name does not show: %r" % name_field.text())
        before = time.time()
        user.key("Return")
        caption = '  ORVALIMA  -  Usuário: "BALCAO"   Estação: 01'
        user.window(caption, timeout=20)
        after = time.time()
        say("ok: logged in; caption %r" % caption)
        check(not user.is_showing("label", "Identificação do Usuário", within=window), "the login panel stays shown")
        user.find("push button", "Venda Fórm.", within=window, timeout=10)
        say("ok: the button bar is back")
        key_owner = user_code_of_key(read_bytes(os.path.join(interfac, "LOGON.LLF")).decode("cp1252").split("\r\n")[0])

    # The activity files, in Interfac right under the program's folder.
    dates = {time.strftime("%d/%m/%y", time.localtime(moment)) for moment in (before, after)}
    logon = read_bytes(os.path.join(interfac, "LOGON.LLF")).decode("cp1252")
    lines = logon.split("\r\n")
    check(len(lines) == 5 and lines[4] == "", "LOGON.LLF is not four lines ended by CR LF: %r" % logon)
    check(len(lines[0]) == 12, "LOGON.LLF line 1 is not the 12-letter key of BALCAO: %r" % lines[0])
    check(key_owner == "01", "LOGON.LLF line 1 (%r) is not the users table's key of BALCAO" % lines[0])
    check(lines[1] == "BALCAO", "LOGON.LLF line 2 is %r" % lines[1])
    check(lines[2] in dates, "LOGON.LLF line 3 is %r, not today's date" % lines[2])
    check(within_seconds(lines[3], before, after), "LOGON.LLF line 4 (%r) is not the time of the login" % lines[3])
    activity = read_bytes(os.path.join(interfac, "ultativ.LLF")).decode("cp1252").split("\r\n")
    check(len(activity) == 3 and activity[2] == "", "ultativ.LLF is not two lines: %r" % activity)
    check(activity[0] in dates and within_seconds(activity[1], before, after),
          "ultativ.LLF does not hold the date and time of the login: %r" % activity)
    check(not os.path.exists(os.path.join(installation.folder, "Interfac01")), "a folder Interfac01 was made")
    say("ok: LOGON.LLF and ultativ.LLF hold the login")

    user.choose_menu(window, "Cadastros", "Clientes")
    run.wait_started("customers.exe", ["USUARIO", "BALCAO"])
    module = wait_until(lambda: module_processes("customers.exe"), 10, "customers.exe is not running")
    say("ok: \"Cadastros\" > \"Clientes\" started customers.exe USUARIO BALCAO")

    run.close_shell_with_sair(window)
    check(all(is_running(pid) for pid in module), "customers.exe ended with the shell")
    check(len(installation.started_modules()) == 1, "other modules started: %s" % installation.started_modules())
    say("ok: \"Sair\" ended the program; customers.exe keeps running")


def within_seconds(text, before, after):
    """Whether "hh:mm:ss" names a second from `before` to `after`, both inclusive."""
    if re.fullmatch(r"\d\d:\d\d:\d\d", text) is None:
        return False
    moment = before - before % 1
    while moment <= after + 1:
        if time.strftime("%H:%M:%S", time.localtime(moment)) == text:
            return True
        moment += 1
    return False


def prepare_schema_files(installation):
    """The schema script and a failure list left by an earlier schema change."""
    with open(os.path.join(installation.orvalima_folder, "SQLTAB.txt"), "wb") as script:
        script.write(b"ALTER TABLE CLIENTES ADD FONE2 VARCHAR(20);\r\n")
    with open(os.path.join(installation.orvalima_folder, "Erros_SQL.txt"), "wb") as failures:
        failures.write(b"CREATE TABLE CLIENTES (CODIGO INTEGER);\r\n")


@scenario
def public_health(run):
    """"PMB": a command passing " PMB", a dated copy from the background picture's context menu, the
    clean-up two seconds after the shell opened."""
    public_health_copies(run)


@share_scenario
def share_public_health(run):
    """"public-health" with the database files and the backup folder on a Windows share: the
    copies are whole, carry the right times as the server keeps them, and leave no temporary."""
    public_health_copies(run)


def public_health_copies(run):
    installation = run.installation
    installation.write_ini(installation.standard_settings("NAO", pharmacy=PHARMACY_NAME))
    installation.install_modules("orders.exe")
    installation.write_databases(database_contents(2 << 20, 3), database_contents(1 << 20, 4))
    prepare_schema_files(installation)
    schema_script = os.path.join(installation.orvalima_folder, "SQLTAB.txt")
    failure_list = os.path.join(installation.orvalima_folder, "Erros_SQL.txt")
    day_before = time.localtime().tm_mday
    started = time.time()

    run.start("PMB")
    user = run.user
    window = user.window(PUBLIC_HEALTH_TITLE + " - " + PHARMACY_NAME)
    run.watch_progress_panel(window)
    say("ok: the public-health shell opened: %r" % window.name)

    wait_until(lambda: not os.path.exists(schema_script) and os.path.exists(failure_list)
               and os.path.getsize(failure_list) == 0, 20,
               "the clean-up did not delete SQLTAB.txt and empty Erros_SQL.txt")
    say("ok: the clean-up deleted c:\\orvalima\\SQLTAB.txt and emptied c:\\orvalima\\Erros_SQL.txt")

    run.wait_for_daily_copies(day_before, started, "at the first start of the day")
    buttons = window.find_all("push button")
    check(len(buttons) == 8, "the button bar shows %s" % [b.name for b in buttons])
    wait_until(lambda: all(button.enabled for button in buttons), 10,
               lambda: "the button bar is not enabled again after the copies: %s"
               % [(b.name, b.enabled) for b in buttons])
    say("ok: the day's copies of both database files are in the backup folder; the buttons work again")

    user.choose_menu(window, "Requisições", "Produção interna")
    run.wait_started("orders.exe", ["PMB"])
    say("ok: \"Requisições\" > \"Produção interna\" started orders.exe PMB")

    backup = installation.backup_folder
    present = set(os.listdir(backup))
    before = time.time()
    run.choose_popup_entry(window, "Replicar Banco de Dados agora")

    def dated_copy():
        new = [name for name in set(os.listdir(backup)) - present
               if re.fullmatch(r"ORVALIMA_\d\d\.\d\d\.\d{4}_\d\d\.\d\d\.BD", name)]
        return new[0] if new else None

    name = wait_until(dated_copy, 60, lambda: "no dated copy appeared; backup folder holds %s" % sorted(os.listdir(backup)))
    after = time.time()
    check(name[len("ORVALIMA_"):-len(".BD")] in stamps_between(before, after),
          "the dated copy %s is not named after the minute it was made" % name)
    copy = os.path.join(backup, name)
    # Written under another name and renamed when complete: whole as soon as its name shows.
    check(read_bytes(copy) == read_bytes(installation.main_database),
          "the dated copy shows under its name before it is whole, or differs from the database")
    wait_until(lambda: not run.progress_panel.showing, 60, "the progress panel stays shown")
    for view in run.backup_views(name):
        check(int(os.stat(view).st_mtime) == int(os.stat(installation.main_database).st_mtime),
              "the dated copy %s has the time %s, not the database file's" % (view, time.ctime(os.stat(view).st_mtime)))
    check(not run.user.message_boxes(), "a message box appeared after the dated copy")
    say("ok: \"Replicar Banco de Dados agora\" made the dated copy %s" % name)

    run.close_shell_with_sair(window)
    say("ok: \"Sair\" ended the program")
    if installation.on_share:
        main_name, interface_name = day_parity_names(day_before)
        if not os.path.exists(os.path.join(backup, main_name)):
            main_name, interface_name = day_parity_names(time.localtime().tm_mday)
        run.check_backup_folder_holds([main_name, interface_name, name], "at the end")
        say("ok: the backup folder holds the three copies and nothing else")


@scenario
def industrial(run):
    """"IND": a command, the clean-up, and the backup entries doing nothing."""
    installation = run.installation
    installation.write_ini(installation.standard_settings("NAO", pharmacy=PHARMACY_NAME))
    installation.install_modules("orders.exe")
    installation.write_databases(database_contents(1 << 20, 5), database_contents(1 << 19, 6))
    prepare_schema_files(installation)
    schema_script = os.path.join(installation.orvalima_folder, "SQLTAB.txt")
    drive_c_failures = os.path.join(installation.orvalima_folder, "Erros_SQL.txt")
    drive_c_failures_before = read_bytes(drive_c_failures)
    failure_list = os.path.join(installation.folder, "Erros_SQL.txt")
    drive_c_before = installation.files_under(installation.drive_c)

    run.start("IND")
    user = run.user
    window = user.window(INDUSTRIAL_TITLE)
    say("ok: the industrial shell opened: %r" % window.name)

    wait_until(lambda: not os.path.exists(schema_script) and os.path.exists(failure_list)
               and os.path.getsize(failure_list) == 0, 20,
               "the clean-up did not delete SQLTAB.txt and make an empty Erros_SQL.txt in the program's folder")
    check(read_bytes(drive_c_failures) == drive_c_failures_before, "c:\\orvalima\\Erros_SQL.txt was changed")
    say("ok: the clean-up deleted c:\\orvalima\\SQLTAB.txt and made an empty Erros_SQL.txt beside the program")

    user.choose_menu(window, "Produção")
    run.wait_started("orders.exe", [])
    say("ok: \"Produção\" started orders.exe")

    user.choose_menu(window, "Utilitários", "Backup do Banco de Dados")
    run.no_message_box_for(2, "\"Backup do Banco de Dados\"")
    run.choose_popup_entry(window, "Replicar Banco de Dados agora")
    run.no_message_box_for(2, "\"Replicar Banco de Dados agora\"")
    check(os.listdir(installation.backup_folder) == [],
          "files appeared in the backup folder: %s" % os.listdir(installation.backup_folder))
    expected = set(drive_c_before) - {"orvalima/SQLTAB.txt"}
    check(installation.files_under(installation.drive_c) == expected,
          "drive C changed: %s" % sorted(installation.files_under(installation.drive_c) ^ expected))
    check(run.process.poll() is None, "the program ended")
    say("ok: the backup entries wrote nothing and showed nothing")

    run.close_shell_with_sair(window)
    say("ok: \"Sair\" ended the program")


def start_pharmacy_shell_for_backups(run):
    """Starts the pharmacy shell without a login on a main database of 4 MiB and an interface
    database of 1 MiB, and waits for its daily copies; gives back its window and the main copy."""
    installation = run.installation
    installation.write_ini(installation.standard_settings("NAO", pharmacy=PHARMACY_NAME))
    installation.write_databases(database_contents(4 << 20, 7), database_contents(1 << 20, 8))
    day_before = time.localtime().tm_mday
    started = time.time()

    run.start()
    window = run.user.window(PHARMACY_TITLE + " - " + PHARMACY_NAME)
    run.watch_progress_panel(window)
    main_copy = run.wait_for_daily_copies(day_before, started, "at the first start of the day")
    return window, main_copy


@scenario
def zipped_backup(run):
    """"Utilitários" > "Backup do Banco de Dados" writes the dated zip archive of the main database."""
    window, _ = start_pharmacy_shell_for_backups(run)
    make_zipped_backup(run, window)
    run.close_shell_with_sair(window)


@share_scenario
def share_zipped_backup(run):
    """"zipped-backup" with the database files and the backup folder on a Windows share; a second
    backup in the same minute replaces the archive, and no temporary is left."""
    installation = run.installation
    window, main_copy = start_pharmacy_shell_for_backups(run)
    main_copy = os.path.basename(main_copy)
    copies = [main_copy, main_copy.replace("ORVALIMA", "ORVALIMAInterfac")]

    # Both backups in one minute: the first starts early in a minute.
    if time.localtime().tm_sec > 30:
        time.sleep(61 - time.localtime().tm_sec)
    name = make_zipped_backup(run, window)
    second_minute = time.localtime().tm_sec <= 40 and time.strftime("%d.%m.%Y_%H.%M") == name[9:-4]
    if second_minute:
        # New contents of the database, which the replaced entry must hold.
        installation.write_databases(database_contents(3 << 20, 17), database_contents(1 << 20, 8))
        second = make_zipped_backup(run, window)
        if second == name:
            say("ok: the second backup in the same minute replaced the archive %s and its entry" % name)
        else:
            say("note: the second backup ran into the next minute (%s); the replacement was not seen" % second)
            name = second
            copies.append(os.path.basename(name))
    else:
        say("note: too little of the minute was left for a second backup in it; that part is skipped")
    run.close_shell_with_sair(window)
    run.check_backup_folder_holds(copies + [name], "at the end")
    say("ok: the backup folder holds the daily copies and the archive, nothing else")


def make_zipped_backup(run, window):
    """"Utilitários" > "Backup do Banco de Dados": the archive named after the minute, whole, with
    the database file as its only entry. Gives back the archive's name."""
    installation = run.installation
    user = run.user
    source_before = read_bytes(installation.main_database)
    backup = installation.backup_folder
    present = {name for name in os.listdir(backup) if not name.endswith(".zip")}

    before = time.time()
    user.choose_menu(window, "Utilitários", "Backup do Banco de Dados")
    user.close_message_box("Arquivos zipados com sucesso!", timeout=120)
    after = time.time()
    # The new archive, or the one of the same minute that it replaced.
    archives = [name for name in set(os.listdir(backup)) - present if name.endswith(".zip")
                and os.stat(os.path.join(backup, name)).st_mtime >= before - 1]
    check(len(archives) == 1, "the backup folder holds %s" % sorted(os.listdir(backup)))
    name = archives[0]
    check(re.fullmatch(r"ORVALIMA_\d\d\.\d\d\.\d{4}_\d\d\.\d\d\.zip", name)
          and name[len("ORVALIMA_"):-len(".zip")] in stamps_between(before, after),
          "the archive %s is not named after the minute of the backup" % name)
    for archive in run.backup_views(name):
        tested = subprocess.run(["unzip", "-t", archive], capture_output=True, text=True)
        check(tested.returncode == 0, "unzip -t finds %s damaged:\n%s%s" % (archive, tested.stdout, tested.stderr))
        listed = subprocess.run(["unzip", "-Z1", archive], capture_output=True, text=True)
        check(listed.stdout.split() == ["ORVALIMA.BD"], "%s holds %r" % (archive, listed.stdout))
        unpacked = subprocess.run(["unzip", "-p", archive, "ORVALIMA.BD"], capture_output=True)
        check(unpacked.stdout == source_before,
              "the ORVALIMA.BD archived in %s differs from the database file" % archive)
    check(read_bytes(installation.main_database) == source_before, "the database file was changed")
    wait_until(lambda: not run.progress_panel.showing, 10, "the progress panel stays shown after the backup")
    say("ok: the archive %s passes unzip -t and holds ORVALIMA.BD as it is on the server" % name)
    return name


# The failure messages of a copy, as a message box shows them (carriage returns break lines).
CHECK_SHARE_MESSAGE = (
    "Favor verificar se a pasta ORVALIMA está compartilhada \ne se o caminho de destino do backup está "
    "configurado \ncorretamente na opção \"CAMINHO DO BACKUP MANUAL DO BD DO SISTEMA\" \ndo arquivo "
    "ORVALIMA.INI (Exemplo: \\\\127.0.0.1\\Orvalima\\Backup\\).")
MAIN_SOURCE = "\\\\%s\\orvalima\\dados\\ORVALIMA.BD" % SERVER
INTERFACE_SOURCE = "\\\\%s\\orvalima\\interfac\\ORVALIMA.BD" % SERVER
# Far more than a copy that fails on a share that went away may take.
FAILURE_LIMIT_SECONDS = 30


def cannot_copy_message(source, destination):
    return "Não foi possível copiar \n%s\n para \n%s" % (source, destination)


def answer_failure_message(user, since, what, expected=None, starts_with=None):
    """Waits for the message box of a failure (up to well past the limit, to tell how late it came),
    checks its text, and presses its "OK". Gives back the seconds from `since` (time.monotonic())
    to the box, the moment it was closed and its text."""
    text, box = user.message_box(timeout=FAILURE_LIMIT_SECONDS * 4)
    elapsed = time.monotonic() - since
    say("%s: the message came %.1f s later: %r" % (what, elapsed, text))
    if expected is not None:
        check(text == expected, "%s: the message says %r, expected %r" % (what, text, expected))
    if starts_with is not None:
        check(text.startswith(starts_with) and len(text) > len(starts_with),
              "%s: the message says %r, expected %r and the system's reason" % (what, text, starts_with))
    check(elapsed <= FAILURE_LIMIT_SECONDS, "%s: the message came %.1f s later, more than %d s"
          % (what, elapsed, FAILURE_LIMIT_SECONDS))
    button = wait_until(lambda: box.find("push button", "OK"), 5, "the message box has no OK button")
    button.press()
    closed = time.monotonic()
    wait_until(lambda: box not in user.message_boxes(), 10, "the message box stayed on the screen")
    return elapsed, closed, text


def temporary_of(folder, destination_name):
    """The name of a temporary in `folder` that is being written for `destination_name`, or None."""
    for name in os.listdir(folder):
        if name.startswith("." + destination_name + "-") and name.endswith(".tmp"):
            return name
    return None


@share_scenario
def share_server_away(run):
    """The central server goes away while the pharmacy shell copies onto its share, then while it
    zips onto it: failure messages soon, the previous copies kept, the shell usable; with the server
    back the next copy and backup succeed and leave nothing behind."""
    installation = run.installation
    share = run.share_server
    installation.write_ini(installation.standard_settings("NAO", pharmacy=PHARMACY_NAME))
    # Large enough that a copy over the share takes seconds.
    main_bytes = database_contents(256 << 20, 21)
    interface_bytes = database_contents(2 << 20, 22)
    installation.write_databases(main_bytes, interface_bytes)
    server_backup = installation.server_backup_folder
    main_name, interface_name = day_parity_names(time.localtime().tm_mday)
    # Yesterday's copies of the day's parity: the copy is due, and there is a copy to keep.
    yesterday = int(time.time()) - 86400
    previous = {main_name: b"yesterday's copy of ORVALIMA.BD\r\n" * 4096,
                interface_name: b"yesterday's copy of the interface database\r\n" * 4096}
    for name, data in previous.items():
        with open(os.path.join(server_backup, name), "wb") as file:
            file.write(data)
        os.utime(os.path.join(server_backup, name), (yesterday, yesterday))

    def previous_copies_kept(what):
        for name, data in previous.items():
            path = os.path.join(server_backup, name)
            check(read_bytes(path) == data and int(os.stat(path).st_mtime) == yesterday,
                  "%s: the previous copy %s was changed" % (what, name))

    run.start()
    temporary = wait_until(lambda: temporary_of(server_backup, main_name), 60,
                           lambda: "the main copy's temporary never appeared; the backup folder holds %s"
                           % sorted(os.listdir(server_backup)), interval=0.02)
    stopped = share.stop()
    say("the main copy was writing %s (%d bytes on the server) when smbd was stopped"
        % (temporary, os.path.getsize(os.path.join(server_backup, temporary))
           if os.path.exists(os.path.join(server_backup, temporary)) else -1))
    user = run.user
    window = user.window(PHARMACY_TITLE + " - " + PHARMACY_NAME)
    run.watch_progress_panel(window)

    main_destination = installation.backup_folder_text + main_name
    interface_destination = installation.backup_folder_text + interface_name
    main_elapsed, _, _ = answer_failure_message(user, stopped, "the main copy",
                                                cannot_copy_message(MAIN_SOURCE, main_destination))
    # The interface copy begins when the main copy's last message is closed.
    _, interface_began, _ = answer_failure_message(user, stopped, "the main copy's second message",
                                                   CHECK_SHARE_MESSAGE)
    interface_elapsed, _, _ = answer_failure_message(user, interface_began, "the interface copy",
                                                     cannot_copy_message(INTERFACE_SOURCE, interface_destination))
    say("the interface copy's message came %.1f s after the stop" % (time.monotonic() - stopped))
    answer_failure_message(user, stopped, "the interface copy's second message", CHECK_SHARE_MESSAGE)
    previous_copies_kept("after the failed copies")
    buttons = window.find_all("push button")
    wait_until(lambda: buttons and all(button.enabled for button in buttons), 10,
               lambda: "the button bar is not enabled again after the failed copies: %s"
               % [(b.name, b.enabled) for b in buttons])
    run.no_message_box_for(1, "after the failed copies")
    check(not run.progress_panel.showing, "the progress panel stays shown after the failed copies")
    say("ok: both copies failed with their messages (main %.1f s after the stop, interface %.1f s after its "
        "copy began); the previous copies are kept; the buttons work again" % (main_elapsed, interface_elapsed))
    say("the backup folder on the server holds %s" % sorted(os.listdir(server_backup)))

    share.start()
    replicated = time.time()
    run.choose_popup_entry(window, "Replicar Banco de Dados agora")

    def copies_replaced():
        boxes = user.message_boxes()
        if boxes:
            raise Failure("\"Replicar Banco de Dados agora\": a message box appeared: %r" % (user.message_box()[0],))
        for name, data in ((main_name, main_bytes), (interface_name, interface_bytes)):
            path = os.path.join(server_backup, name)
            if os.stat(path).st_size != len(data) or os.stat(path).st_mtime < replicated - 1:
                return False
        return not run.progress_panel.showing

    wait_until(copies_replaced, 180, lambda: "\"Replicar Banco de Dados agora\" did not replace both copies; the "
               "backup folder holds %s" % sorted(os.listdir(server_backup)), interval=0.5)
    run.no_message_box_for(1, "after \"Replicar Banco de Dados agora\"")
    check(read_bytes(os.path.join(server_backup, main_name)) == main_bytes, "the new main copy is not whole")
    check(read_bytes(os.path.join(server_backup, interface_name)) == interface_bytes,
          "the new interface copy is not whole")
    run.check_backup_folder_holds([main_name, interface_name], "after \"Replicar Banco de Dados agora\"")
    say("ok: with the server back, \"Replicar Banco de Dados agora\" made both copies whole and removed the "
        "failed copy's temporary")

    user.choose_menu(window, "Utilitários", "Backup do Banco de Dados")
    temporary = wait_until(lambda: next((name for name in os.listdir(server_backup) if name.startswith(".ORVALIMA_")
                                         and ".zip-" in name and name.endswith(".tmp")), None), 60,
                           lambda: "the archive's temporary never appeared; the backup folder holds %s"
                           % sorted(os.listdir(server_backup)), interval=0.02)
    stopped = share.stop()
    archive_name = temporary[1:temporary.index(".zip-") + len(".zip")]
    zip_elapsed, _, text = answer_failure_message(
        user, stopped, "the zipped backup",
        starts_with="Não foi possível zipar \n%s\n em \n%s\n" % (MAIN_SOURCE, installation.backup_folder_text
                                                                + archive_name))
    check(not any(name.endswith(".zip") for name in os.listdir(server_backup)),
          "an archive is in the backup folder: %s" % sorted(os.listdir(server_backup)))
    previous_state = {name: read_bytes(os.path.join(server_backup, name)) == data
                      for name, data in ((main_name, main_bytes), (interface_name, interface_bytes))}
    check(all(previous_state.values()), "the daily copies were changed by the failed backup")
    wait_until(lambda: not run.progress_panel.showing, 10, "the progress panel stays shown after the failed backup")
    say("ok: the failed backup said so %.1f s after the stop and left no archive" % zip_elapsed)

    share.start()
    name = make_zipped_backup(run, window)
    run.check_backup_folder_holds([main_name, interface_name, name], "after the second backup")
    say("ok: with the server back the backup made %s; the failed backup's temporary is gone" % name)

    run.close_shell_with_sair(window)
    say("measured: main copy's message %.1f s after the stop; interface copy's %.1f s after its copy began; "
        "zipped backup's %.1f s after the stop" % (main_elapsed, interface_elapsed, zip_elapsed))


@share_scenario
def share_five_shells(run):
    """Five public-health shells of one installation started at once, each making the day's copies
    onto the same folder of a share: every copy whole, no message anywhere, nothing left over."""
    installation = run.installation
    installation.write_ini(installation.standard_settings("NAO", pharmacy=PHARMACY_NAME))
    main_bytes = database_contents(24 << 20, 31)
    interface_bytes = database_contents(4 << 20, 32)
    installation.write_databases(main_bytes, interface_bytes)
    server_backup = installation.server_backup_folder
    day_before = time.localtime().tm_mday

    shells = []
    for _ in range(5):
        run.start("PMB")
        shells.append((run.process, run.user))
    say("five public-health shells started")

    most_temporaries = 0

    def watch():
        """Fails on a message box in any shell; notes how many copies were written at once."""
        nonlocal most_temporaries
        most_temporaries = max(most_temporaries, sum(name.endswith(".tmp") for name in os.listdir(server_backup)))
        for process, user in shells:
            check(process.poll() is None, "a shell ended: status %s" % process.poll())
            if user.message_boxes():
                raise Failure("a shell shows a message box: %r" % (user.message_box()[0],))

    windows = []
    for _, user in shells:
        windows.append(user.window(PUBLIC_HEALTH_TITLE + " - " + PHARMACY_NAME, timeout=60))
        watch()
    panels = [panel_holding(window, "progress bar") for window in windows]

    copy_names = [day_parity_names(day) for day in {day_before, time.localtime().tm_mday}]

    def at_rest():
        watch()
        if any(panel.showing for panel in panels):
            return False
        if any(not all(button.enabled for button in window.find_all("push button")) for window in windows):
            return False
        names = set(os.listdir(server_backup))
        return any(set(pair) == names for pair in copy_names)

    # At rest for a few seconds in a row: every shell's daily check has ended.
    calm_since = None
    deadline = time.monotonic() + 120
    while True:
        if at_rest():
            calm_since = calm_since or time.monotonic()
            if time.monotonic() - calm_since >= 3:
                break
        else:
            calm_since = None
        check(time.monotonic() < deadline, "the shells did not come to rest with the two copies in the backup "
              "folder; it holds %s" % sorted(os.listdir(server_backup)))
        time.sleep(0.1)
    say("the copies were written by up to %d shells at once" % most_temporaries)

    names = sorted(os.listdir(server_backup))
    main_name = next(name for name in names if not name.startswith("ORVALIMAInterfac"))
    interface_name = next(name for name in names if name.startswith("ORVALIMAInterfac"))
    for name, data in ((main_name, main_bytes), (interface_name, interface_bytes)):
        for view in run.backup_views(name):
            check(read_bytes(view) == data, "the copy %s differs from its database file" % view)
    run.check_backup_folder_holds([main_name, interface_name], "after the copies")
    say("ok: both copies are whole, no shell showed a message, nothing else is in the backup folder")

    for (process, user), window in zip(shells, windows):
        user.press_button("Sair", within=window)
    for process, _ in shells:
        try:
            status = process.wait(30)
        except subprocess.TimeoutExpired:
            raise Failure("a shell did not end within 30 seconds of \"Sair\"")
        check(status == 0, "a shell ended with status %d after \"Sair\"" % status)
    run.check_backup_folder_holds([main_name, interface_name], "at the end")
    say("ok: \"Sair\" ended all five shells")


@scenario
def end_hung_module(run):
    """"Utilitários" > "Finalizar processo": every process of the chosen module ends, others stay."""
    installation = run.installation
    installation.write_ini(installation.standard_settings("NAO"))
    installation.write_databases(b"main database", b"interface database")
    installation.install_modules("Weighing.exe", "Onhand.exe")

    run.start(modules_stay=True)
    user = run.user
    window = user.window(PHARMACY_TITLE + " - " + PHARMACY_NAME)
    # Two copies of the module that will hang, and a module that must keep running.
    user.choose_menu(window, "Pesagem monitorada")
    user.choose_menu(window, "Pesagem monitorada")
    user.choose_menu(window, "Estoque", "Posição Atual do Estoque")
    hung = wait_until(lambda: len(module_processes("Weighing.exe")) == 2 and module_processes("Weighing.exe"), 15,
                      lambda: "two Weighing.exe processes are not running: %s" % installation.started_modules())
    decoy = wait_until(lambda: module_processes("Onhand.exe"), 15, "Onhand.exe is not running")
    say("ok: two Weighing.exe processes and one Onhand.exe run")

    user.choose_menu(window, "Utilitários", "Finalizar processo")
    user.find("label", "Módulo a ser finalizado", within=window)
    combo = user.find("combo box", within=window)
    check(combo.name == "Orders.exe", "the module list does not start at Orders.exe: %r" % combo.name)
    check([label.name for label in combo.labels()] == ["Módulo a ser finalizado"],
          "the module list is not labelled by its label: %s" % [label.name for label in combo.labels()])
    field = wait_until(lambda: combo.find("text", showing=True), 10, "the module list has no field to type in")
    check(field.name == "Módulo a ser finalizado", "the field of the module list is named %r" % field.name)
    wait_until(lambda: field.focused, 10, "the module list does not have the focus")
    user.key("ctrl+a")
    user.type_text("weighing.EXE")
    wait_until(lambda: field.text() == "weighing.EXE", 10, lambda: "the typed name does not show: %r" % field.text())
    user.press_button("Finalizar", within=window)

    wait_until(lambda: not any(is_running(pid) for pid in hung), 15, "a Weighing.exe process is still running")
    wait_until(lambda: not user.is_showing("label", "Módulo a ser finalizado", within=window), 10,
               "the panel stays shown")
    check(all(is_running(pid) for pid in decoy), "Onhand.exe was ended too")
    check(run.process.poll() is None, "the program ended")
    check(not user.message_boxes(), "a message box appeared")
    say("ok: \"Finalizar\" ended both Weighing.exe processes; Onhand.exe and the shell run on")

    run.close_shell_with_sair(window)


@scenario
def unknown_argument(run):
    """An unknown first argument, also a shell's word in other letter case: the program ends by
    itself, after having read the configuration and set the number format."""
    installation = run.installation
    installation.write_ini(installation.standard_settings("SIM"))
    installation.install_modules("customers.exe", "orders.exe")
    for argument in ("pmb", "Ind", "xyz"):
        # A Brazilian number format, which every start changes to "." and ",".
        installation.write_regional_settings(",", ".")
        run.start(argument)
        run.wait_end(60, "argument %r" % argument)
        check(installation.regional_settings() == {"DecimalSeparator": ".", "ThousandSeparator": ","},
              "argument %r: the number format is %s" % (argument, installation.regional_settings()))
        say("ok: argument %r ended the program by itself, after setting the number format" % argument)
    check(installation.started_modules() == [], "modules started: %s" % installation.started_modules())
    check(os.listdir(os.path.join(installation.folder, "Interfac")) == [], "activity files were written")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("scenario", choices=sorted(SCENARIOS))
    parser.add_argument("--program", required=True)
    parser.add_argument("--module", required=True, help="the test module program (arg-recorder)")
    parser.add_argument("--source-dir", required=True)
    arguments = parser.parse_args()

    # Ended from outside (ctest's time-out, a logout): every process started is still ended.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    root = tempfile.mkdtemp(prefix="orvalima-e2e-")
    on_share = arguments.scenario in SHARE_SCENARIOS
    status = 1
    run = None
    try:
        with share_lock() if on_share else contextlib.nullcontext():
            try:
                if on_share:
                    wait_for_share(30)
                with Desktop(log_dir=root) as desktop:
                    run = Run(arguments, root, desktop, on_share=on_share)
                    try:
                        SCENARIOS[arguments.scenario](run)
                        status = 0
                        say("PASSED: %s" % arguments.scenario)
                    except BaseException:
                        traceback.print_exc(file=sys.stdout)
                        report(run)
                        # Kept in the current folder (the test's build folder under ctest).
                        picture = os.path.abspath("e2e-%s-failure.png" % arguments.scenario)
                        desktop.screenshot(picture)
                        say("the screen at the failure: %s" % picture)
            finally:
                # The programs have ended here: the share is given back as it was found.
                try:
                    if run is not None and run.share_server is not None and run.share_server.stopped:
                        run.share_server.start()
                finally:
                    if run is not None:
                        run.installation.remove_share_files()
            if on_share and not share_answers():
                status = 1
                say("FAILED: the share no longer answers after the scenario")
    finally:
        reap_children()
        keep_sanitizer_report(run)
        shutil.rmtree(root, ignore_errors=True)
    return status


def keep_sanitizer_report(run):
    """In a sanitizer build the undefined-behaviour checker writes its report to the program's
    standard error whatever log file it is given: the program's output is kept in the run's report
    folder (ORVALIMA_SANITIZER_REPORTS), which the test run reads at its end."""
    folder = os.environ.get("ORVALIMA_SANITIZER_REPORTS")
    if not folder or run is None or not os.path.exists(run.output_path):
        return
    text = read_bytes(run.output_path)
    if b"runtime error:" in text or b"Sanitizer" in text:
        with open(os.path.join(folder, "report.e2e-output.%d" % os.getpid()), "wb") as kept:
            kept.write(text)


def report(run):
    """What helps to understand a failure: the windows on the screen and the program's output."""
    if run is None:
        return
    try:
        if run.user is not None and run.process is not None and run.process.poll() is None:
            say("windows on the screen: %s" % [(w.role, w.name) for w in run.user.windows()])
    except Exception as error:  # the tree may be unreadable at this point
        say("windows on the screen: unknown (%s)" % error)
    if run.process is not None:
        say("program status: %s" % run.process.poll())
    if os.path.exists(run.output_path):
        say("program output:\n" + read_bytes(run.output_path).decode("utf-8", "replace"))
    say("modules started: %s" % run.installation.started_modules())


if __name__ == "__main__":
    sys.exit(main())
