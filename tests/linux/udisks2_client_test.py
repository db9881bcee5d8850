"""The udisks2 client of the Linux backend (sd-bus) against a mock daemon on a
private system bus: what it reads, and what its calls change."""

import os
import subprocess
import sys
import unittest

import dbusmock

CHECK = sys.argv.pop(1)
TEMPLATE = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'udisks2_template.py')
PART = '/org/freedesktop/UDisks2/block_devices/sdq1'


class UDisks2ClientTest(dbusmock.DBusTestCase):
    @classmethod
    def setUpClass(cls):
        cls.start_system_bus()
        # A client must never autolaunch a session bus that outlives the test.
        cls.start_session_bus()

    def start(self, parameters=None):
        self.server, self.mock = self.spawn_server_template(TEMPLATE, parameters or {},
                                                            stdout=subprocess.PIPE)
        self.addCleanup(self.server.wait)
        self.addCleanup(self.server.terminate)
        self.addCleanup(self.server.stdout.close)

    def run_client(self, *steps):
        out = subprocess.run([CHECK, *steps], capture_output=True, text=True, check=True,
                             timeout=60)
        return out.stdout.splitlines()

    def prop(self, interface, name):
        obj = self.get_dbus(system_bus=True).get_object('org.freedesktop.UDisks2', PART)
        return obj.Get(interface, name, dbus_interface='org.freedesktop.DBus.Properties')

    def test_unmount_format_mount_and_rescan(self):
        self.start()
        self.assertEqual(self.run_client(
            'points:/dev/sdq1', 'unmount:/dev/sdq1', 'points:/dev/sdq1',
            'format:/dev/sdq1:ntfs:VAULT', 'mount:/dev/sdq1', 'points:/dev/sdq1',
            'rescan:/dev/sdq', 'points:/dev/sdq'),
            ['/media/user/PUBLIC', 'ok', '-', 'ok', '/media/user/VAULT', '/media/user/VAULT',
             'ok', '-'])
        self.assertEqual(str(self.prop('org.freedesktop.UDisks2.Block', 'IdType')), 'ntfs')
        self.assertEqual(str(self.prop('org.freedesktop.UDisks2.Block', 'IdLabel')), 'VAULT')

    def test_refusals_come_back_with_the_daemons_reason(self):
        self.start({'no_mkntfs': True})
        lines = self.run_client('format:/dev/sdq1:ntfs:VAULT', 'unmount:/dev/sdq1',
                                'unmount:/dev/sdq1', 'mount:/dev/nosuch', 'points:/dev/nosuch')
        self.assertIn('mkntfs', lines[0])
        self.assertEqual(lines[1], 'ok')
        self.assertTrue(lines[2].startswith('error: '), lines[2])
        self.assertTrue(lines[3].startswith('error: '), lines[3])
        self.assertEqual(lines[4], '-')

    def test_no_daemon_means_nothing_mounted(self):
        lines = self.run_client('points:/dev/sdq1', 'unmount:/dev/sdq1')
        self.assertEqual(lines[0], '-')
        self.assertTrue(lines[1].startswith('error: '), lines[1])


if __name__ == '__main__':
    unittest.main(testRunner=unittest.TextTestRunner(stream=sys.stdout, verbosity=2))
