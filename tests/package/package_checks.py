#!/usr/bin/env python3
"""Checks on the Debian package that "cpack -G DEB" makes from the build.

    package_checks.py BUILD_DIR CHECK

CHECK is one of: build (makes the package; the others need it), lintian, desktop-entry,
appstream, unpacked, completion, manual. A check whose tool is not installed exits 77, which
CTest reports as skipped.
"""

import glob
import gzip
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

SKIP = 77


def skip_without(*tools):
    missing = [tool for tool in tools if shutil.which(tool) is None]
    if missing:
        print("skipped: not installed: " + ", ".join(missing))
        sys.exit(SKIP)


def run(args, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, **kwargs)


def package_dir(build_dir):
    return os.path.join(build_dir, "package-check")


def the_package(build_dir):
    if not os.path.isdir(package_dir(build_dir)):
        # The check that makes it was skipped, or failed and says so itself.
        print("skipped: no package was made")
        sys.exit(SKIP)
    debs = glob.glob(os.path.join(package_dir(build_dir), "quillbrook_*.deb"))
    if len(debs) != 1:
        sys.exit("expected one package in %s, found %s" % (package_dir(build_dir), debs))
    return debs[0]


def unpacked(build_dir, root):
    skip_without("dpkg")
    result = run(["dpkg", "-x", the_package(build_dir), root])
    if result.returncode != 0:
        sys.exit("dpkg -x failed: " + result.stderr)
    return root


def qbk(root, *args, **kwargs):
    env = dict(os.environ, QBK_PASSWORD="")
    return run([os.path.join(root, "usr/bin/qbk"), *args], env=env, **kwargs)


def listed_commands(help_text):
    """The command names "qbk --help" lists under "Commands:", without "help"."""
    section = help_text.split("Commands:\n", 1)[1].split("\n\n", 1)[0]
    return [name for name in re.findall(r"^  ([a-z-]+)", section, re.M) if name != "help"]


def check_build(build_dir):
    skip_without("cpack", "dpkg-shlibdeps")
    out = package_dir(build_dir)
    shutil.rmtree(out, ignore_errors=True)
    made = out + ".part"
    shutil.rmtree(made, ignore_errors=True)
    result = run(["cpack", "-G", "DEB", "--config", os.path.join(build_dir, "CPackConfig.cmake"), "-B", made])
    print(result.stdout, result.stderr)
    if result.returncode != 0:
        sys.exit("cpack failed")
    os.rename(made, out)
    print("made " + the_package(build_dir))


def check_lintian(build_dir):
    skip_without("lintian")
    deb = the_package(build_dir)
    # As root lintian warns about itself on standard error; only its report counts.
    result = run(["lintian", "--no-tag-display-limit", deb])
    print(result.stdout)
    errors = [line for line in result.stdout.splitlines() if line.startswith("E:")]
    if result.returncode != 0 or errors:
        sys.exit("lintian reports errors:\n" + "\n".join(errors) + result.stderr)


def check_desktop_entry(build_dir):
    skip_without("desktop-file-validate")
    with tempfile.TemporaryDirectory() as root:
        entry = os.path.join(unpacked(build_dir, root), "usr/share/applications/quillbrook.desktop")
        result = run(["desktop-file-validate", entry])
        print(result.stdout, result.stderr)
        if result.returncode != 0 or result.stdout.strip():
            sys.exit("desktop-file-validate finds fault with " + entry)
        # The entry starts the installed program.
        with open(entry, encoding="utf-8") as f:
            text = f.read()
        program = re.search(r"^Exec=(\S+)", text, re.M).group(1)
        if not os.access(os.path.join(root, "usr/bin", program), os.X_OK):
            sys.exit("the desktop entry runs %s, which the package does not install" % program)


def check_appstream(build_dir):
    skip_without("appstreamcli")
    with tempfile.TemporaryDirectory() as root:
        metainfo = glob.glob(os.path.join(unpacked(build_dir, root), "usr/share/metainfo/*.metainfo.xml"))
        if len(metainfo) != 1:
            sys.exit("expected one metainfo file, found %s" % metainfo)
        result = run(["appstreamcli", "validate", "--no-net", metainfo[0]])
        print(result.stdout, result.stderr)
        if result.returncode != 0:
            sys.exit("appstreamcli finds fault with " + metainfo[0])
        with open(metainfo[0], encoding="utf-8") as f:
            text = f.read()
        launchable = re.search(r'<launchable type="desktop-id">([^<]+)</launchable>', text).group(1)
        if not os.path.isfile(os.path.join(root, "usr/share/applications", launchable)):
            sys.exit("the metainfo launches %s, which the package does not install" % launchable)


def png_size(path):
    with open(path, "rb") as f:
        header = f.read(24)
    if header[:8] != b"\x89PNG\r\n\x1a\n":
        return None
    return struct.unpack(">II", header[16:24])


def check_unpacked(build_dir):
    with tempfile.TemporaryDirectory() as root:
        unpacked(build_dir, root)
        version = qbk(root, "--version")
        print(version.stdout, version.stderr)
        if version.returncode != 0 or not version.stdout.startswith("qbk ("):
            sys.exit("qbk --version does not run from the unpacked package")

        help_notebook = os.path.join(root, "usr/share/quillbrook/qbkhelp.qbk")
        tree = qbk(root, "tree", help_notebook)
        if tree.returncode != 0 or not tree.stdout.startswith("岚石墨笺录使用帮助\n"):
            sys.exit("the installed help notebook does not open: " + tree.stdout + tree.stderr)

        for program in ("quillbrook", "qbk"):
            if not os.access(os.path.join(root, "usr/bin", program), os.X_OK):
                sys.exit("the package does not install " + program)

        mime = os.path.join(root, "usr/share/mime/packages/application-x-qbk-notebook.xml")
        with open(mime, encoding="utf-8") as f:
            if 'type="application/x-qbk-notebook"' not in f.read():
                sys.exit("the MIME package does not define application/x-qbk-notebook")

        hicolor = os.path.join(root, "usr/share/icons/hicolor")
        for name in ("apps/quillbrook", "mimetypes/application-x-qbk-notebook"):
            if not os.path.isfile(os.path.join(hicolor, "scalable", name + ".svg")):
                sys.exit("no scalable icon " + name)
            sizes = glob.glob(os.path.join(hicolor, "*x*", name + ".png"))
            if len(sizes) < 4:
                sys.exit("too few icon sizes for %s: %s" % (name, sizes))
            for path in sizes:
                folder = os.path.basename(os.path.dirname(os.path.dirname(path)))
                side = int(folder.split("x")[0])
                if png_size(path) != (side, side):
                    sys.exit("%s is not a %dx%d PNG" % (path, side, side))
        print("unpacked package: programs, help notebook, MIME type and icons in place")


def check_completion(build_dir):
    skip_without("bash")
    with tempfile.TemporaryDirectory() as root:
        unpacked(build_dir, root)
        script = os.path.join(root, "usr/share/bash-completion/completions/qbk")
        commands = listed_commands(qbk(root, "--help").stdout)

        def complete(*words):
            # The words typed so far, the last one being completed.
            line = "qbk " + " ".join(words)
            program = (
                'source "$1"; shift; COMP_WORDS=(qbk "$@"); COMP_CWORD=$#; COMP_LINE="$LINE"; '
                'COMP_POINT=${#LINE}; _qbk; printf "%s\\n" "${COMPREPLY[@]}"'
            )
            result = run(["bash", "-c", program, "bash", script, *words], env=dict(os.environ, LINE=line))
            if result.returncode != 0:
                sys.exit("completion failed: " + result.stderr)
            return sorted(word for word in result.stdout.splitlines() if word)

        if complete("") != sorted(commands + ["help", "--help", "--version"]):
            sys.exit("completion offers %s, qbk has %s" % (complete(""), commands))
        if complete("help", "") != sorted(commands + ["help"]):
            sys.exit("completion after help offers %s" % complete("help", ""))
        for command in commands:
            usage = qbk(root, "help", command).stdout.splitlines()[0]
            options = sorted(set(re.findall(r"(?<![\w-])(--?[a-z][a-z-]*)", usage)) | {"--help"})
            offered = complete(command, "-")
            if offered != options:
                sys.exit("completion offers %s after %s, its usage has %s" % (offered, command, options))
        print("completion offers the commands %s and each one's options" % commands)


def check_manual(build_dir):
    with tempfile.TemporaryDirectory() as root:
        unpacked(build_dir, root)
        pages = {}
        for program in ("quillbrook", "qbk"):
            with gzip.open(os.path.join(root, "usr/share/man/man1", program + ".1.gz"), "rt", encoding="utf-8") as f:
                pages[program] = f.read()
        text = pages["qbk"]
        for command in listed_commands(qbk(root, "--help").stdout) + ["help"]:
            if not re.search(r'^\.BI "?%s\b' % re.escape(command), text, re.M):
                sys.exit("qbk(1) does not describe the command " + command)
        for heading in ("EXIT STATUS", "PASSWORD"):
            if ".SH " + heading not in text:
                sys.exit("qbk(1) has no section " + heading)
        if shutil.which("man"):
            for program in pages:
                page = os.path.join(root, "usr/share/man/man1", program + ".1.gz")
                result = run(["man", "--warnings", "-l", page], env=dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8"))
                if result.returncode != 0 or result.stderr.strip():
                    sys.exit("man finds fault with %s: %s" % (page, result.stderr))
        print("manual pages describe every command")


CHECKS = {
    "build": check_build,
    "lintian": check_lintian,
    "desktop-entry": check_desktop_entry,
    "appstream": check_appstream,
    "unpacked": check_unpacked,
    "completion": check_completion,
    "manual": check_manual,
}

if __name__ == "__main__":
    if len(sys.argv) != 3 or sys.argv[2] not in CHECKS:
        sys.exit(__doc__)
    CHECKS[sys.argv[2]](os.path.abspath(sys.argv[1]))
