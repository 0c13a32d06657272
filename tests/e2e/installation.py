"""A pharmacy's installation prepared in a temporary folder, as a technician sets one up:

    install/        the program's folder (ExeDir): the program, ORVALIMA.INI, module programs, Interfac
    drive-c/        drive C (ORVALIMA_DRIVE_C), holding the folder orvalima with pictures and backups
    unc/            the root of network paths (ORVALIMA_UNC_ROOT): unc/<server>/orvalima is the central
                    server's share, with dados/ORVALIMA.BD and interfac/ORVALIMA.BD
    config/         the user's configuration folder (XDG_CONFIG_HOME), where the number format is kept
"""

import os
import shutil
import time

SERVER = "127.0.0.1"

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
    def __init__(self, root, program, module_program):
        self.root = root
        self.folder = os.path.join(root, "install")
        self.drive_c = os.path.join(root, "drive-c")
        self.unc_root = os.path.join(root, "unc")
        self.config_home = os.path.join(root, "config")
        self.share = os.path.join(self.unc_root, SERVER, "orvalima")
        self.record = os.path.join(root, "modules-started.txt")
        self._module_program = module_program
        for folder in (self.folder, os.path.join(self.folder, "Interfac"), self.orvalima_folder,
                       self.config_home, os.path.join(self.share, "dados"), os.path.join(self.share, "interfac")):
            os.makedirs(folder, exist_ok=True)
        self.program = os.path.join(self.folder, "orvalima")
        shutil.copy2(program, self.program)

    @property
    def orvalima_folder(self):
        return os.path.join(self.drive_c, "orvalima")

    @property
    def backup_folder(self):
        return os.path.join(self.orvalima_folder, "backup")

    @property
    def main_database(self):
        return os.path.join(self.share, "dados", "ORVALIMA.BD")

    @property
    def interface_database(self):
        return os.path.join(self.share, "interfac", "ORVALIMA.BD")

    def write_ini(self, settings):
        with open(os.path.join(self.folder, "ORVALIMA.INI"), "wb") as ini:
            ini.write(ini_text(settings))

    def standard_settings(self, login, pharmacy="Farmácia São João", backup_user="GERENTE"):
        """The settings of an ordinary pharmacy workstation; `login` is "SIM" or "NAO"."""
        return [
            ("user type", "FARMACIA"),
            ("server", SERVER),
            ("station", SERVER),
            ("backup folder", BACKUP_FOLDER_TEXT),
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
        changed long ago (15 January 2024, noon), and an empty backup folder."""
        changed = time.mktime((2024, 1, 15, 12, 0, 0, 0, 0, -1))
        for path, data in ((self.main_database, main_bytes), (self.interface_database, interface_bytes)):
            with open(path, "wb") as file:
                file.write(data)
            os.utime(path, (changed, changed))
        os.makedirs(self.backup_folder, exist_ok=True)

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
