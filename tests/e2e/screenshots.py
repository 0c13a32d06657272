#!/usr/bin/python3
"""Saves what a user sees: a picture of each shell and of the overlay panels, taken on a private
desktop with a window manager (so that the shells show maximized, as on a pharmacy's computer),
from a demo installation with the demo pictures and the demo users of the Firebird server.

    screenshots.py --build <build folder> [--out <folder>] [--size 1280x800]

Run through scripts/screenshots, which builds the program and starts the server first.
"""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from desktop import Desktop  # noqa: E402
from installation import Installation  # noqa: E402
from screen import ScreenUser, panel_holding, wait_until  # noqa: E402

PHARMACY_NAME = "Farmácia Demonstração"
# Large enough that copying it keeps the progress panel on the screen for a while.
LARGE_DATABASE_BYTES = 512 << 20


def say(message):
    print("screenshots: " + message, flush=True)


def demo_pictures(installation):
    """The background pictures of the demo installation, as scripts/run makes them."""
    folder = installation.orvalima_folder
    pictures = [
        ("Imagem1.bmp", "#0b2e5c-#1f7a8c", 46, "ORVALIMA", "BMP3:"),
        ("ImagemViva.bmp", "#1d5c2e-#8cc63f", 40, "DEZOVURO VEVE", "BMP3:"),
        ("Tela_Inicial_Homologacao.jpg", "#5c3b0b-#d9a441", 40, "Homologação", ""),
    ]
    for name, gradient, points, text, prefix in pictures:
        subprocess.run(["convert", "-size", "760x420", "gradient:" + gradient, "-fill", "white", "-font",
                        "DejaVu-Sans-Bold", "-pointsize", str(points), "-gravity", "center", "-annotate", "+0+0",
                        text, prefix + os.path.join(folder, name)], check=True)


def write_large_file(path, size):
    block = bytes(range(256)) * 4096  # 1 MiB that no file system stores as a hole
    with open(path, "wb") as file:
        for _ in range(size // len(block)):
            file.write(block)


class Shots:
    def __init__(self, arguments, desktop, root):
        self.arguments = arguments
        self.desktop = desktop
        self.root = root
        self.saved = []
        os.makedirs(arguments.out, exist_ok=True)

    def installation(self, name, login):
        folder = os.path.join(self.root, name)
        os.makedirs(folder)
        bin_folder = os.path.join(self.arguments.build, "bin")
        installation = Installation(folder, os.path.join(bin_folder, "orvalima"),
                                    os.path.join(bin_folder, "orvalima-demo-module"))
        installation.write_ini(installation.standard_settings(login, pharmacy=PHARMACY_NAME))
        installation.write_databases(b"main database" * 1000, b"interface database" * 1000)
        demo_pictures(installation)
        return installation

    def start(self, installation, *arguments):
        process = subprocess.Popen([installation.program] + list(arguments), cwd=installation.folder,
                                   env=self.desktop.program_env(installation.env()), stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return process, ScreenUser(self.desktop, process.pid)

    def save(self, name, what):
        # The last paint of what was just opened reaches the screen first.
        time.sleep(0.5)
        path = os.path.join(self.arguments.out, name + ".png")
        self.desktop.screenshot(path)
        self.saved.append((path, what))
        say("saved %s (%s)" % (path, what))

    @staticmethod
    def end(process, user, window):
        user.press_button("Sair", within=window)
        process.wait(20)

    def pharmacy(self):
        installation = self.installation("pharmacy", "SIM")
        process, user = self.start(installation)
        window = user.window("  ORVALIMA - Versão 23.4 - " + PHARMACY_NAME)
        user.find("label", "Identificação do Usuário", within=window)
        name_field = user.find("text", within=window)
        wait_until(lambda: name_field.focused, 10, "the field \"Nome\" does not have the focus")
        user.type_text("balcao")
        self.save("01-login-panel", "the pharmacy shell asking for the user's name")
        user.key("Return")
        window = user.window('  ORVALIMA  -  Usuário: "BALCAO"   Estação: 01', timeout=20)
        user.find("push button", "Venda Fórm.", within=window)
        self.save("02-pharmacy-shell", "the pharmacy shell after the login of BALCAO")

        user.choose_menu(window, "Contato")
        user.find("label", "QOR SISTEMAS", within=window)
        self.save("03-contact-panel", "\"Contato\"")
        user.press_button("Fechar", within=window)

        user.choose_menu(window, "Livros", "Relatório de Suspeita de Eventos Adversos")
        notice = user.find("label", contains="Relatório de Suspeita de Eventos Adversos", within=window)
        self.save("04-adverse-event-notice", "\"Livros\" > \"Relatório de Suspeita de Eventos Adversos\"")
        user.press_button("Sair", within=notice.parent())
        wait_until(lambda: not notice.showing, 10, "the notice stays shown")

        user.choose_menu(window, "Utilitários", "Finalizar processo")
        user.find("label", "Módulo a ser finalizado", within=window)
        self.save("05-termination-panel", "\"Utilitários\" > \"Finalizar processo\"")
        user.press_button("Voltar", within=window)

        user.choose_menu(window, "Ambiente de Testes")
        test_window = user.window("  ORVALIMA - Versão de homologação")
        self.save("06-test-environment-shell", "\"Ambiente de Testes\"")
        user.press_button("Sair", within=test_window)
        wait_until(lambda: not test_window.showing, 10, "the test-environment shell stays open")
        self.end(process, user, window)

    def other_shell(self, argument, title, name, what):
        installation = self.installation(name, "NAO")
        process, user = self.start(installation, argument)
        window = user.window(title)
        user.find("push button", "Sair", within=window)
        self.save(name, what)
        self.end(process, user, window)

    def copy_progress(self):
        name = "09-copy-progress-panel"
        installation = self.installation("copy", "NAO")
        write_large_file(installation.main_database, LARGE_DATABASE_BYTES)
        process, user = self.start(installation)
        window = user.window("  ORVALIMA - Versão 23.4 - " + PHARMACY_NAME)
        # The progress panel: the panel holding a progress bar; its caption says what is copied.
        panel = panel_holding(window, "progress bar")
        caption = next(child for child in panel.children() if child.role == "label")
        bar = next(child for child in panel.children() if child.role == "progress bar")
        # The first start of the day copies at once; the picture is taken of the copy chosen in the
        # background picture's context menu, once the start's copies are over.
        backup = installation.backup_folder

        def start_copies_done():
            present = set(os.listdir(backup))
            return not panel.showing and any(
                {"ORVALIMA%s.BD" % parity, "ORVALIMAInterfac%s.BD" % parity} <= present for parity in "12")

        wait_until(start_copies_done, 120, "the copies of the first start did not end")
        picture = max(window.find_all("image"), key=lambda e: e.extents()[2] * e.extents()[3])
        user.choose_popup_entry(picture, "Replicar Banco de Dados agora", by_mouse=True)
        wait_until(lambda: panel.showing and caption.name.startswith("Fazendo Backup em"), 30,
                   "no copy's progress panel showed")
        # Once part of the file is copied, the bar shows how much.
        wait_until(lambda: panel.showing and (bar.value() or 0) > 0, 30, "the copy's progress bar did not move")
        # The window is held still while its picture is taken.
        os.kill(process.pid, signal.SIGSTOP)
        try:
            self.save(name, "the progress panel of \"Replicar Banco de Dados agora\"")
        finally:
            os.kill(process.pid, signal.SIGCONT)
        wait_until(lambda: not panel.showing, 120, "the copy did not end")
        self.end(process, user, window)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True, help="the build folder holding bin/orvalima")
    parser.add_argument("--out", help="where the pictures go (default: <build>/screenshots)")
    parser.add_argument("--size", default="1280x800", help="the screen size, default 1280x800")
    arguments = parser.parse_args()
    arguments.out = arguments.out or os.path.join(arguments.build, "screenshots")
    width, height = (int(value) for value in arguments.size.split("x"))

    root = tempfile.mkdtemp(prefix="orvalima-screenshots-")
    try:
        with Desktop(width, height, window_manager=True, log_dir=root) as desktop:
            shots = Shots(arguments, desktop, root)
            shots.pharmacy()
            shots.other_shell("PMB", "  DEZOVURO VEVE - Versão 18 - " + PHARMACY_NAME, "07-public-health-shell",
                              "the public-health shell (PMB)")
            shots.other_shell("IND", "  VID Uvezaderu - Versão 18", "08-industrial-shell", "the industrial shell (IND)")
            shots.copy_progress()
    finally:
        shutil.rmtree(root, ignore_errors=True)
    say("%d pictures in %s" % (len(shots.saved), arguments.out))
    return 0


if __name__ == "__main__":
    sys.exit(main())
