"""The Debian package: cpack makes it from the build; it holds the programs, QZ.COM, the pages
and the item set, the service (its unit, its settings, its manual) and its copyright, and
depends only on libraries that programs run with (no development package). The unit is as
hardened as systemd-analyze asks, the settings it ships are ones the server takes, and the
`qz` it installs runs from a folder without pictures.
Whether it installs on a fresh Debian 12 and runs as a service is tools/try_deb's to show:
that needs the network and a container.

    package_test.py BUILD
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'window'))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'support'))
import window_test  # noqa: E402
from support import ITEM_NAMES  # noqa: E402

LIMIT = 300
build = None


def run(args, **kw):
    return subprocess.run(args, check=True, capture_output=True, timeout=LIMIT,
                          stdin=subprocess.DEVNULL, **kw).stdout.decode()


class Package(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix='qz_package_')
        run(['cpack', '-G', 'DEB', '--config', os.path.join(build, 'CPackConfig.cmake'),
             '-B', cls.folder])
        [name] = [n for n in os.listdir(cls.folder) if n.endswith('.deb')]
        cls.deb = os.path.join(cls.folder, name)

    def test_it_holds_the_programs_qz_com_the_pages_and_the_item_set(self):
        files = {line.split()[-1].lstrip('.')
                 for line in run(['dpkg-deb', '-c', self.deb]).splitlines()}
        wanted = {'/usr/bin/qz-server', '/usr/bin/qz', '/usr/lib/qz/qz', '/usr/share/qz/QZ.COM',
                  '/usr/share/qz/qz.html', '/usr/share/qz/qz_class.html',
                  '/usr/share/doc/qz/README.md', '/usr/share/doc/qz/copyright',
                  '/usr/lib/systemd/system/qz-server.service', '/etc/qz/qz-server.conf',
                  '/usr/share/man/man8/qz-server.8.gz'}
        wanted |= {'/usr/share/qz/items/%s.CUT' % name for name in ITEM_NAMES}
        self.assertEqual(wanted - files, set())

    def test_it_depends_only_on_what_the_programs_run_with(self):
        depends = [d.split()[0] for d in run(['dpkg-deb', '-f', self.deb, 'Depends']).split(', ')]
        for package in ('libsqlite3-0', 'libpq5', 'libsodium23',
                        'libssl3', 'libsdl2-2.0-0'):
            self.assertIn(package, depends)
        self.assertEqual([d for d in depends if d.endswith('-dev')], [])

    def test_its_programs_find_their_libraries(self):
        server = os.path.join(self.root(), 'usr', 'bin', 'qz-server')
        self.assertNotIn('not found', run(['ldd', server]))
        self.assertTrue(run([server, '--version']).startswith('qz-server '))

    def root(self):
        root = os.path.join(self.folder, 'root')
        if not os.path.isdir(root):
            run(['dpkg-deb', '-x', self.deb, root])
        return root

    def test_its_metadata_and_scripts(self):
        fields = {f: run(['dpkg-deb', '-f', self.deb, f]).strip()
                  for f in ('Maintainer', 'Section', 'Priority', 'Description')}
        self.assertNotIn('', fields.values())
        self.assertGreater(len(fields['Description'].splitlines()), 3)
        control = os.path.join(self.folder, 'control')
        run(['dpkg-deb', '-e', self.deb, control])
        with open(os.path.join(control, 'conffiles')) as f:
            self.assertEqual(f.read().split(), ['/etc/qz/qz-server.conf'])
        for script in ('postinst', 'prerm', 'postrm'):
            run(['sh', '-n', os.path.join(control, script)])
        with open(os.path.join(self.root(), 'usr/share/doc/qz/copyright')) as f:
            self.assertTrue(f.readline().startswith('Format: '))
        # The manual renders without a warning.
        page = os.path.join(self.root(), 'usr/share/man/man8/qz-server.8.gz')
        p = subprocess.run('zcat %s | groff -man -ww -z' % page, shell=True, capture_output=True,
                           timeout=LIMIT)
        self.assertEqual((p.returncode, p.stderr), (0, b''))

    def test_the_unit_is_hardened(self):
        unit = os.path.join(self.root(), 'usr/lib/systemd/system/qz-server.service')
        p = subprocess.run(['systemd-analyze', 'security', '--offline=yes', unit],
                           capture_output=True, timeout=LIMIT, text=True)
        rating = re.search(r'Overall exposure level for \S+: ([\d.]+)', p.stdout)
        self.assertIsNotNone(rating, p.stdout + p.stderr)
        self.assertLessEqual(float(rating.group(1)), 1.5, p.stdout)
        with open(unit) as f:
            text = f.read()
        for line in ('User=qz', 'StateDirectory=qz', 'ProtectSystem=strict',
                     'NoNewPrivileges=yes', 'ExecStart=/usr/bin/qz-server --config '
                     '/etc/qz/qz-server.conf'):
            self.assertIn(line, text.splitlines())

    def test_the_settings_it_ships_are_taken(self):
        root = self.root()
        data = tempfile.mkdtemp(prefix='qz_package_data_')
        self.addCleanup(shutil.rmtree, data)
        # The shipped file with the command line over it: it starts, and stops on SIGTERM.
        p = subprocess.Popen([os.path.join(root, 'usr/bin/qz-server'), '--config',
                              os.path.join(root, 'etc/qz/qz-server.conf'), '--listen',
                              '127.0.0.1:0', '--database', os.path.join(data, 'qz.sqlite')],
                             stderr=subprocess.PIPE, stdin=subprocess.DEVNULL)
        line = p.stderr.readline().decode()
        p.terminate()
        p.stderr.close()
        self.assertEqual(p.wait(LIMIT), 0)
        self.assertIn('listening on http://127.0.0.1:', line)

    def test_qz_runs_from_a_folder_without_pictures(self):
        home = tempfile.mkdtemp(prefix='qz_package_home_')
        self.addCleanup(shutil.rmtree, home)
        x = window_test.Xvfb(home)
        self.addCleanup(x.close)
        x.env = dict(x.env, HOME=home)
        x.env.pop('XDG_DATA_HOME', None)
        window_test.QZ = os.path.join(self.root(), 'usr/bin/qz')
        qz = window_test.Qz(self, x, home)
        qz.keys(['Escape'])
        status, _ = qz.finish()
        self.assertEqual(status, 1)   # the first item was shown: 2 would be a missing picture
        folder = os.path.join(home, '.local/share/qz')
        self.assertEqual(len([n for n in os.listdir(folder) if n.endswith('.CUT')]), 60)


if __name__ == '__main__':
    build = sys.argv.pop(1)
    unittest.main(verbosity=2)
