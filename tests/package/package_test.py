"""The Debian package: cpack makes it from the build; it holds the programs, QZ.COM, the pages
and the item set, and depends only on libraries that programs run with (no development
package).
Whether it installs on a fresh Debian 12 is tools/try_deb's to show: that needs the network.

    package_test.py BUILD
"""
import os
import subprocess
import sys
import tempfile
import unittest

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
        wanted = {'/usr/bin/qz-server', '/usr/bin/qz', '/usr/share/qz/QZ.COM',
                  '/usr/share/qz/qz.html', '/usr/share/qz/qz_class.html',
                  '/usr/share/doc/qz/README.md'}
        wanted |= {'/usr/share/qz/items/%s%d.CUT' % (s, n) for s in 'ABCDE' for n in range(1, 13)}
        self.assertEqual(wanted - files, set())

    def test_it_depends_only_on_what_the_programs_run_with(self):
        depends = [d.split()[0] for d in run(['dpkg-deb', '-f', self.deb, 'Depends']).split(', ')]
        for package in ('libcpp-httplib0.11', 'libsqlite3-0', 'libpq5', 'libsodium23',
                        'libssl3', 'libsdl2-2.0-0'):
            self.assertIn(package, depends)
        self.assertEqual([d for d in depends if d.endswith('-dev')], [])

    def test_its_programs_find_their_libraries(self):
        root = os.path.join(self.folder, 'root')
        run(['dpkg-deb', '-x', self.deb, root])
        server = os.path.join(root, 'usr', 'bin', 'qz-server')
        self.assertNotIn('not found', run(['ldd', server]))
        self.assertTrue(run([server, '--version']).startswith('qz-server '))


if __name__ == '__main__':
    build = sys.argv.pop(1)
    unittest.main(verbosity=2)
