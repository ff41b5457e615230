"""Start-up failures of the real shell: each configuration variant must end the process
with its message on standard error and the right exit status."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

BIN = sys.argv.pop(1)


def run_shell(variant):
    env = dict(os.environ)
    home = tempfile.mkdtemp(prefix="mv-startup-")
    env.update(HOME=home, XDG_CONFIG_HOME=os.path.join(home, "config"), XDG_DATA_HOME=os.path.join(home, "data"))
    cmd = [os.path.join(BIN, "marrowvale-" + variant)]
    # The desktop backend needs a display even to fail in the setup hook.
    if shutil.which("xvfb-run"):
        cmd = ["xvfb-run", "-a", "-s", "-screen 0 1280x800x24"] + cmd
    p = subprocess.run(cmd, env=env, capture_output=True, text=True, timeout=60)
    shutil.rmtree(home, ignore_errors=True)
    return p


class StartupFailures(unittest.TestCase):
    def test_missing_main_window(self):
        p = run_shell("no-main")
        self.assertNotEqual(p.returncode, 0)
        lines = [l for l in p.stderr.splitlines() if "Failed to setup app: " in l]
        self.assertEqual(len(lines), 1, p.stderr)
        line = lines[0]
        a = line.index("Failed to setup app: ")
        b = line.index("error encountered during setup hook: ")
        c = line.index('kestrin.conf.json: window "main" is missing')
        self.assertTrue(a < b < c, line)

    def test_bad_version_panics_with_101(self):
        p = run_shell("bad-version")
        self.assertEqual(p.returncode, 101, p.stderr)
        self.assertIn("the generated Kestrin `Context` panicked during creation\n", p.stderr)

    def test_updater_section_of_wrong_type(self):
        p = run_shell("updater-text")
        self.assertNotEqual(p.returncode, 0)
        self.assertIn("error while running Marrowvale desktop shell: "
                      "Error deserializing 'plugins.updater' within your Kestrin configuration: ", p.stderr)

    def test_updater_endpoint_must_be_https(self):
        p = run_shell("updater-http")
        self.assertNotEqual(p.returncode, 0)
        self.assertIn("Error deserializing 'plugins.updater' within your Kestrin configuration: "
                      "The configured updater endpoint must use a secure protocol like `https`.", p.stderr)


if __name__ == "__main__":
    unittest.main()
