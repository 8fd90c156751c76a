#!/usr/bin/env python3
"""Installation, the Debian package, the licence and the Windows resources.

    test_packaging.py BUILD_DIR

BUILD_DIR is a configured and built tree of the project.
"""
import os
import re
import struct
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET

BUILD = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else os.getcwd()
SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
APP_ID = 'org.velmora.Velmora'


def project_version():
    """The version, which stands only in the project's CMakeLists.txt."""
    with open(os.path.join(SOURCE, 'CMakeLists.txt')) as f:
        return re.search(r'project\(Velmora VERSION ([0-9.]+)', f.read()).group(1)


VERSION = project_version()
LICENCE_HOLDER = 'The Velmora developers'


def relations(field):
    """A Depends-style field as a list of alternatives, each a list of names."""
    return [[alt.strip().split(' ')[0] for alt in group.split('|')]
            for group in field.split(',') if group.strip()]


def run(*cmd, **kw):
    return subprocess.run(cmd, check=True, capture_output=True, text=True, **kw).stdout


class Install(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        env = dict(os.environ, DESTDIR=cls.tmp.name)
        run('cmake', '--install', BUILD, '--prefix', '/usr', env=env)
        cls.root = os.path.join(cls.tmp.name, 'usr')

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def path(self, *parts):
        return os.path.join(self.root, *parts)

    def test_files(self):
        for rel in ('bin/Velmora',
                    f'share/applications/{APP_ID}.desktop',
                    f'share/metainfo/{APP_ID}.metainfo.xml',
                    f'share/icons/hicolor/32x32/apps/{APP_ID}.png',
                    f'share/icons/hicolor/scalable/apps/{APP_ID}.svg',
                    'share/man/man1/Velmora.1',
                    'share/doc/velmora/copyright'):
            self.assertTrue(os.path.isfile(self.path(rel)), rel)
        self.assertTrue(os.access(self.path('bin/Velmora'), os.X_OK))

    def test_desktop_entry(self):
        entry = self.path('share/applications', f'{APP_ID}.desktop')
        run('desktop-file-validate', entry)
        with open(entry) as f:
            fields = dict(line.rstrip('\n').split('=', 1) for line in f if '=' in line)
        self.assertEqual(fields['Name'], 'Lumeret')
        self.assertEqual(fields['Exec'], 'Velmora')
        self.assertEqual(fields['Icon'], APP_ID)
        self.assertIn('Math', fields['Categories'].split(';'))
        self.assertIn('binomial', fields['Comment'])
        # The X11 window class is the application name; on Wayland the app id
        # is the entry's own name, which the program sets.
        self.assertEqual(fields.get('StartupWMClass'), 'Velmora')
        keywords = fields['Keywords'].split(';')
        for word in ('explorer', 'command line'):
            self.assertIn(word, keywords)

    def test_metainfo(self):
        info = self.path('share/metainfo', f'{APP_ID}.metainfo.xml')
        run('appstreamcli', 'validate', '--no-net', info)
        root = ET.parse(info).getroot()
        self.assertEqual(root.findtext('id'), APP_ID)
        self.assertEqual(root.findtext('name'), 'Lumeret')
        self.assertTrue(root.findtext('summary'))
        self.assertTrue(root.findtext('metadata_license'))
        self.assertEqual(root.findtext('project_license'), 'MIT')
        self.assertEqual(root.find('launchable').text, f'{APP_ID}.desktop')
        self.assertEqual(root.find('releases/release').get('version'), VERSION)
        description = ' '.join(root.find('description').itertext())
        for words in ('explorer', 'command line', '10^18'):
            self.assertIn(words, description)

    def test_copyright(self):
        with open(self.path('share/doc/velmora/copyright')) as f:
            text = f.read()
        self.assertTrue(text.startswith(
            'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n'))
        paragraphs = [dict(re.findall(r'^([A-Za-z-]+): *(.*)$', p, re.M))
                      for p in text.split('\n\n')]
        files = next(p for p in paragraphs if p.get('Files') == '*')
        self.assertEqual(files['License'], 'MIT')
        self.assertIn(LICENCE_HOLDER, files['Copyright'])
        self.assertTrue(any(p.get('License') == 'MIT' and 'Files' not in p for p in paragraphs))
        # Debian's FFmpeg has GPL parts (x264): the binary package as a whole
        # is under the GPL, version 2 or later, with the licence's text.
        self.assertEqual(paragraphs[0].get('License'), 'GPL-2+')
        self.assertIn('the binary package as a whole', ' '.join(text.split()))
        self.assertTrue(any(p.get('License') == 'GPL-2+' and 'Format' not in p
                            for p in paragraphs))

    def test_manual_page(self):
        page = self.path('share/man/man1/Velmora.1')
        # groff reports every warning of the page's markup on stderr.
        checked = subprocess.run(['groff', '-man', '-ww', '-z', page],
                                 capture_output=True, text=True)
        self.assertEqual(checked.stderr, '')
        text = run('groff', '-man', '-Tutf8', '-P', '-cbou', page)
        self.assertIn(f'Velmora {VERSION}', text)
        usage = run(os.path.join(BUILD, 'bin', 'Velmora'), '--help')
        options = set(re.findall(r'^ +(--[a-z]+)', usage, re.M))
        self.assertGreaterEqual(options, {'--export', '--modulus', '--rows', '--help'})
        described = set(re.findall(r'^ {7}(--[a-z]+)', text, re.M))
        self.assertEqual(described, options)
        # Every palette --help lists (from the program's table) is named on
        # the page too, in bold.
        listed = usage[usage.index('--palette NAME'):usage.index('--classes LIST')]
        palettes = re.findall(r'^ {23}([a-z][a-z-]*) \(', listed, re.M)
        self.assertGreaterEqual(len(palettes), 9)
        with open(page, encoding='utf-8') as f:
            source = f.read()
        for name in palettes:
            self.assertTrue('\n.B %s\n' % name.replace('-', '\\-') in source, name)


    def test_icons(self):
        with open(self.path('share/icons/hicolor/32x32/apps', f'{APP_ID}.png'), 'rb') as f:
            head = f.read(24)
        self.assertEqual(head[:8], b'\x89PNG\r\n\x1a\n')
        self.assertEqual(struct.unpack('>II', head[16:24]), (32, 32))
        svg = ET.parse(self.path('share/icons/hicolor/scalable/apps', f'{APP_ID}.svg')).getroot()
        self.assertEqual(svg.tag, '{http://www.w3.org/2000/svg}svg')


class BuildFolder(unittest.TestCase):
    """The build folder is laid out as the installation (bin/ and
    lib/velmora/), so the program finds its video module by the one rule in
    both, and no path of the build folder or of the sources is compiled into
    the program or the module."""

    FILES = ('bin/Velmora', 'lib/velmora/velmora-video.so')

    def test_layout(self):
        self.assertTrue(os.access(os.path.join(BUILD, 'bin', 'Velmora'), os.X_OK))
        self.assertTrue(os.path.isfile(os.path.join(BUILD, 'lib', 'velmora', 'velmora-video.so')))

    @unittest.skipIf(os.environ.get('VELMORA_SANITIZED'),
                     "a sanitizer's reports name the source files: its build keeps their paths")
    def test_no_folder_of_this_machine(self):
        folders = {os.path.realpath(BUILD), os.path.realpath(SOURCE), BUILD, SOURCE}
        for rel in self.FILES:
            with open(os.path.join(BUILD, rel), 'rb') as f:
                data = f.read()
            for folder in folders:
                with self.subTest(file=rel, folder=folder):
                    self.assertNotIn(folder.encode(), data)


class Licence(unittest.TestCase):
    def test_licence_file(self):
        with open(os.path.join(SOURCE, 'LICENSE')) as f:
            text = f.read()
        self.assertTrue(text.startswith('MIT License\n'))
        self.assertRegex(text, r'Copyright \(c\) 20[0-9]{2} ' + LICENCE_HOLDER)

    def test_readme(self):
        with open(os.path.join(SOURCE, 'README.md')) as f:
            text = f.read()
        self.assertIn('MIT', text)
        self.assertIn('LICENSE', text)


class DebianPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        run('cpack', '-G', 'DEB', '-B', cls.tmp.name, cwd=BUILD)
        debs = [f for f in os.listdir(cls.tmp.name) if f.endswith('.deb')]
        assert len(debs) == 1, debs
        cls.deb = os.path.join(cls.tmp.name, debs[0])

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_control(self):
        fields = {}
        for line in run('dpkg-deb', '-f', self.deb).splitlines():
            if line and not line.startswith(' '):
                key, _, value = line.partition(':')
                fields[key] = value.strip()
        self.assertEqual(fields['Package'], 'velmora')
        self.assertEqual(fields['Version'], VERSION)
        self.assertEqual(fields['Architecture'], run('dpkg', '--print-architecture').strip())
        depends = [d.strip().split(' ')[0] for d in fields['Depends'].split(',')]
        for package in ('libqt6widgets6', 'libqt6gui6', 'libqt6core6', 'libc6', 'libstdc++6',
                        'qt6-qpa-plugins'):
            self.assertIn(package, depends)
        # Animations: FFmpeg's libraries, as dpkg-shlibdeps names them
        # (libavcodec59 and the like on Debian 12). The frames' colours are
        # converted by the program itself, without libswscale.
        for library in ('libavcodec', 'libavformat', 'libavfilter', 'libavutil'):
            self.assertTrue(any(re.fullmatch(library + r'\d+', d) for d in depends),
                            '%s in %s' % (library, fields['Depends']))
        self.assertTrue(fields.get('Maintainer'))
        self.assertTrue(fields.get('Description'))
        # Liberation Sans has the metrics of Arial, which the window is laid
        # out for; Wayland desktops run the program with Qt's Wayland plugin.
        self.assertIn('fonts-liberation2', [alt for group in relations(fields['Depends'])
                                            for alt in group])
        self.assertIn(['qt6-wayland'], relations(fields.get('Recommends', '')))

    def test_contents(self):
        names = {line.split()[-1] for line in run('dpkg-deb', '-c', self.deb).splitlines()}
        for rel in ('./usr/bin/Velmora',
                    './usr/lib/velmora/velmora-video.so',
                    f'./usr/share/applications/{APP_ID}.desktop',
                    f'./usr/share/metainfo/{APP_ID}.metainfo.xml',
                    f'./usr/share/icons/hicolor/32x32/apps/{APP_ID}.png',
                    f'./usr/share/icons/hicolor/scalable/apps/{APP_ID}.svg',
                    './usr/share/man/man1/Velmora.1',
                    './usr/share/doc/velmora/copyright'):
            self.assertIn(rel, names)


def res_entries(data):
    """The resources of a .res file: (type, name, language, data)."""
    def ident(at):
        if struct.unpack_from('<H', data, at)[0] == 0xFFFF:
            return struct.unpack_from('<H', data, at + 2)[0], at + 4
        end = at
        while struct.unpack_from('<H', data, end)[0]:
            end += 2
        return data[at:end].decode('utf-16-le'), end + 2

    at = 0
    while at < len(data):
        size, header = struct.unpack_from('<II', data, at)
        kind, p = ident(at + 8)
        name, p = ident(p)
        p = (p + 3) & ~3
        _, _, language = struct.unpack_from('<IHH', data, p)
        yield kind, name, language, data[at + header:at + header + size]
        at = (at + header + size + 3) & ~3


def version_block(data, at=0):
    """One block of a version resource: (key, value, children)."""
    length, value_length, kind = struct.unpack_from('<HHH', data, at)
    end = at + length
    p = at + 6
    key_end = p
    while struct.unpack_from('<H', data, key_end)[0]:
        key_end += 2
    key = data[p:key_end].decode('utf-16-le')
    p = (key_end + 2 + 3) & ~3
    size = value_length * 2 if kind == 1 else value_length
    value = data[p:p + size]
    if kind == 1:
        value = value.decode('utf-16-le').rstrip('\0')
    p = (p + size + 3) & ~3
    children = []
    while p < end:
        child = version_block(data, p)
        children.append(child[:3])
        p = (p + child[3] + 3) & ~3
    return key, value, children, length


class WindowsResources(unittest.TestCase):
    def test_icon_and_version_block(self):
        with tempfile.TemporaryDirectory() as tmp:
            res = os.path.join(tmp, 'velmora.res')
            run('x86_64-w64-mingw32-windres', '--preprocessor=cpp',
                os.path.join(BUILD, 'app', 'Velmora.rc'), '-O', 'res', '-o', res)
            with open(res, 'rb') as f:
                entries = list(res_entries(f.read()))

        groups = [e for e in entries if e[0] == 14]   # RT_GROUP_ICON
        self.assertEqual([g[1] for g in groups], ['MAINICON'])
        icons = [e for e in entries if e[0] == 3]      # RT_ICON
        width, height, colours = struct.unpack_from('<BBB', groups[0][3], 6)
        self.assertEqual((width, height, colours), (32, 32, 2))
        self.assertEqual(len(icons), 1)

        versions = [e for e in entries if e[0] == 16]  # RT_VERSION
        self.assertEqual(len(versions), 1)
        self.assertEqual(versions[0][2], 0x0409)       # U.S. English
        key, fixed, children, _ = version_block(versions[0][3])
        self.assertEqual(key, 'VS_VERSION_INFO')
        (signature, _, file_ms, file_ls, product_ms, product_ls, _, _, file_os,
         file_type) = struct.unpack_from('<10I', fixed)
        self.assertEqual(signature, 0xFEEF04BD)
        self.assertEqual((file_ms, file_ls), (0x00010000, 0))
        self.assertEqual((product_ms, product_ls), (0x00010000, 0))
        self.assertEqual(file_os & 0xFFFF, 0x0004)      # 32-bit Windows
        self.assertEqual(file_type, 1)                  # an application

        blocks = {child[0]: child for child in children}
        tables = blocks['StringFileInfo'][2]
        self.assertEqual([t[0] for t in tables], ['040904E4'])
        strings = {s[0]: s[1] for s in tables[0][2]}
        self.assertEqual(strings, {
            'Comments': '', 'CompanyName': '', 'FileDescription': 'Lumeret',
            'FileVersion': VERSION, 'InternalName': 'Velmora', 'LegalCopyright': '',
            'LegalTrademarks': '', 'OriginalFilename': 'Velmora.exe', 'ProductName': '',
            'ProductVersion': VERSION})
        translation = blocks['VarFileInfo'][2][0]
        self.assertEqual(translation[0], 'Translation')
        self.assertEqual(struct.unpack('<HH', translation[1]), (0x0409, 1252))


if __name__ == '__main__':
    unittest.main(verbosity=2)
