"""A pharmacy's installation prepared in a temporary folder, as a technician sets one up:

    install/        the program's folder (ExeDir): the program, ORVALIMA.INI, module programs, Interfac
    drive-c/        drive C (ORVALIMA_DRIVE_C), holding the folder orvalima with pictures and backups
    unc/            the root of network paths (ORVALIMA_UNC_ROOT): unc/<server>/orvalima is the central
                    server's share, with dados/ORVALIMA.BD and interfac/ORVALIMA.BD
    config/         the user's configuration folder (XDG_CONFIG_HOME), where the number format is kept

An installation may instead use the real Windows share that scripts/samba-share serves on
127.0.0.1 (`on_share`): the network root is then that script's smbnetfs mount, the database files
are the share's dados/ORVALIMA.BD and interfac/ORVALIMA.BD, and the backup folder is a folder of
this run's own on the share, \\127.0.0.1\orvalima\backup\e2e-<pid>\.
"""

import os
import shutil
import time

SERVER = "127.0.0.1"

# What scripts/samba-share sets up: the mount of the network, and a file naming the folder that the
# server serves as the share "orvalima".
SAMBA_RUN_DIR = "/run/orvalima-samba"
SAMBA_UNC_ROOT = os.path.join(SAMBA_RUN_DIR, "unc")
SAMBA_FOLDER_RECORD = os.path.join(SAMBA_RUN_DIR, "folder")

# The 48-column labels of the configuration file.
LABELS = {
    "user type": "TIPO DE USUARIO DO SISTEMA.....................:",
    "server": "IP DO SERVIDOR CENTRAL.........................:",
    "station": "IP DA ESTACAO DO USUARIO.......................:",
    "backup folder": "CAMINHO DO BACKUP MANUAL DO BD DO SISTEMA......:",
    "colour": "COR DE FUNDO DAS TELAS.........................:",
    "backup minutes": "TEMPO PARA BACKUP AUTOMATICO...................:",
    "login": "PEGAR SENHA NA TELA INICIAL....................:",
    "backup user": "NOME DO USUARIO QUE FAZ O BACKUP AUTOMATICO....:",
    "adverse events": "SUSPEITA DE EVENTOS ADVERSOS DECORRENTES DO USO:",
    "pharmacy": "NOME DA FARMACIA...............................:",
}

# The folder of drive C where the copies and the zipped backups go.
BACKUP_FOLDER_TEXT = "C:\\orvalima\\backup\\"


def ini_text(settings):
    """The bytes of ORVALIMA.INI for (key, value) pairs: label, a blank, the value, CR LF, code page 1252."""
    lines = []
    for key, value in settings:
        label = LABELS[key]
        assert len(label) == 48, label
        lines.append(label.encode("cp1252") + b" " + value.encode("cp1252") + b"\r\n")
    return b"".join(lines)


def _unescape(field):
    """Undoes the test module's escapes of a tab, a newline and a backslash."""
    out = []
    escaped = False
    for character in field:
        if escaped:
            out.append({"t": "\t", "n": "\n"}.get(character, character))
            escaped = False
        elif character == "\\":
            escaped = True
        else:
            out.append(character)
    return "".join(out)


class Installation:
    """`on_share`: the central share and the backup folder are the real share (see above); the
    caller holds the share's test lock and calls `remove_share_files` at the end."""

    def __init__(self, root, program, module_program, on_share=False):
        self.root = root
        self.on_share = on_share
        self.folder = os.path.join(root, "install")
        self.drive_c = os.path.join(root, "drive-c")
        self.config_home = os.path.join(root, "config")
        self.record = os.path.join(root, "modules-started.txt")
        self._module_program = module_program
        self._saved_databases = []
        if on_share:
            self.unc_root = SAMBA_UNC_ROOT
            with open(SAMBA_FOLDER_RECORD) as record:
                # The folder that smbd serves: the files as the server sees them.
                self.server_folder = record.read().strip()
            self.backup_name = "e2e-%d" % os.getpid()
        else:
            self.unc_root = os.path.join(root, "unc")
            self.server_folder = None
            self.backup_name = None
        self.share = os.path.join(self.unc_root, SERVER, "orvalima")
        folders = [self.folder, os.path.join(self.folder, "Interfac"), self.orvalima_folder, self.config_home]
        if not on_share:
            folders += [os.path.join(self.share, "dados"), os.path.join(self.share, "interfac")]
        for folder in folders:
            os.makedirs(folder, exist_ok=True)
        if on_share:
            # Made by the server's side, where it appears at once; the mount shows it then too.
            shutil.rmtree(self.server_backup_folder, ignore_errors=True)
            os.makedirs(self.server_backup_folder)
        self.program = os.path.join(self.folder, "orvalima")
        shutil.copy2(program, self.program)

    @property
    def orvalima_folder(self):
        return os.path.join(self.drive_c, "orvalima")

    @property
    def backup_folder(self):
        """The backup folder as the program reaches it (through the mount on the share)."""
        if self.on_share:
            return os.path.join(self.share, "backup", self.backup_name)
        return os.path.join(self.orvalima_folder, "backup")

    @property
    def server_backup_folder(self):
        """The backup folder on the share as the server sees it (None for a local installation)."""
        if not self.on_share:
            return None
        return os.path.join(self.server_folder, "backup", self.backup_name)

    @property
    def backup_folder_text(self):
        """The backup folder's text in ORVALIMA.INI."""
        if self.on_share:
            return "\\\\%s\\orvalima\\backup\\%s\\" % (SERVER, self.backup_name)
        return BACKUP_FOLDER_TEXT

    @property
    def main_database(self):
        return os.path.join(self.share, "dados", "ORVALIMA.BD")

    @property
    def interface_database(self):
        return os.path.join(self.share, "interfac", "ORVALIMA.BD")

    def _server_databases(self):
        return [os.path.join(self.server_folder, "dados", "ORVALIMA.BD"),
                os.path.join(self.server_folder, "interfac", "ORVALIMA.BD")]

    def write_ini(self, settings):
        with open(os.path.join(self.folder, "ORVALIMA.INI"), "wb") as ini:
            ini.write(ini_text(settings))

    def standard_settings(self, login, pharmacy="Farmácia São João", backup_user="GERENTE"):
        """The settings of an ordinary pharmacy workstation; `login` is "SIM" or "NAO"."""
        return [
            ("user type", "FARMACIA"),
            ("server", SERVER),
            ("station", SERVER),
            ("backup folder", self.backup_folder_text),
            ("colour", "0"),
            ("backup minutes", "60"),
            ("login", login),
            ("backup user", backup_user),
            ("pharmacy", pharmacy),
        ]

    def install_modules(self, *names):
        """Puts the test module program into the program's folder under each module file name."""
        for name in names:
            shutil.copy2(self._module_program, os.path.join(self.folder, name))

    def write_databases(self, main_bytes, interface_bytes):
        """The two database files of the central server's share, with the given contents and last
        changed long ago (15 January 2024, noon), and an empty backup folder. On the real share
        they are written on the server's side (a symbolic link there is replaced, never written
        through), and what was there is put back by `remove_share_files`."""
        changed = time.mktime((2024, 1, 15, 12, 0, 0, 0, 0, -1))
        paths = self._server_databases() if self.on_share else [self.main_database, self.interface_database]
        for path, data in zip(paths, (main_bytes, interface_bytes)):
            if self.on_share:
                self._save_server_database(path)
                if os.path.lexists(path):
                    os.unlink(path)
            with open(path, "wb") as file:
                file.write(data)
            os.utime(path, (changed, changed))
        if not self.on_share:
            os.makedirs(self.backup_folder, exist_ok=True)

    def _save_server_database(self, path):
        if any(saved[0] == path for saved in self._saved_databases):
            return
        if os.path.islink(path):
            self._saved_databases.append((path, "link", os.readlink(path), None))
        elif os.path.isfile(path):
            stat = os.stat(path)
            saved = os.path.join(self.root, "saved-%d" % len(self._saved_databases))
            shutil.copy2(path, saved)
            self._saved_databases.append((path, "file", saved, (stat.st_atime, stat.st_mtime)))
        else:
            self._saved_databases.append((path, "none", None, None))

    def remove_share_files(self):
        """Removes this run's backup folder from the share and puts the database files back as
        they were; errors are ignored, for a clean-up after a failure."""
        if not self.on_share:
            return
        shutil.rmtree(self.server_backup_folder, ignore_errors=True)
        for path, kind, value, times in reversed(self._saved_databases):
            try:
                if os.path.lexists(path):
                    os.unlink(path)
                if kind == "link":
                    os.symlink(value, path)
                elif kind == "file":
                    shutil.copyfile(value, path)
                    os.utime(path, times)
            except OSError:
                pass
        self._saved_databases = []

    def write_regional_settings(self, decimal, thousands):
        folder = os.path.join(self.config_home, "orvalima")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "regional"), "w") as file:
            file.write("DecimalSeparator=%s\nThousandSeparator=%s\n" % (decimal, thousands))

    def regional_settings(self):
        path = os.path.join(self.config_home, "orvalima", "regional")
        if not os.path.exists(path):
            return None
        values = {}
        with open(path) as file:
            for line in file:
                key, _, value = line.rstrip("\n").partition("=")
                values[key] = value
        return values

    def env(self, modules_stay=False):
        """Environment of the program for this installation: drive C, network paths, the user's
        configuration folder, no information page, and where the test modules note their starts."""
        env = {
            "ORVALIMA_DRIVE_C": self.drive_c,
            "ORVALIMA_UNC_ROOT": self.unc_root,
            "XDG_CONFIG_HOME": self.config_home,
            "ORVALIMA_INFORMATION_PAGE": "",
            "ORVALIMA_TEST_RECORD": self.record,
        }
        if modules_stay:
            env["ORVALIMA_TEST_STAY"] = "1"
        return env

    def started_modules(self):
        """Every module start noted so far: (file name, [arguments]) in the order of the starts."""
        if not os.path.exists(self.record):
            return []
        starts = []
        with open(self.record, "rb") as record:
            for line in record.read().decode("cp1252").splitlines():
                fields = [_unescape(field) for field in line.split("\t")]
                starts.append((fields[0], fields[1:]))
        return starts

    def files_under(self, folder):
        """Relative paths of every file under `folder`."""
        found = set()
        for directory, _, files in os.walk(folder):
            for name in files:
                found.add(os.path.relpath(os.path.join(directory, name), folder))
        return found
