"""A udisks2 daemon as dbusmock plays it: one USB disk (sdq) with one partition
(sdq1) carrying a mounted FAT file system. Unmount, Mount, Format and Rescan
change the properties a real daemon would change. The parameter "no_mkntfs"
makes an NTFS format fail as udisks2 does when mkntfs is missing."""

import dbus

from dbusmock import mockobject

BUS_NAME = 'org.freedesktop.UDisks2'
MAIN_OBJ = '/org/freedesktop/UDisks2'
MAIN_IFACE = 'org.freedesktop.UDisks2.Manager'
SYSTEM_BUS = True
IS_OBJECT_MANAGER = True

BLOCK = 'org.freedesktop.UDisks2.Block'
FILESYSTEM = 'org.freedesktop.UDisks2.Filesystem'
ROOT = '/org/freedesktop/UDisks2/block_devices/'


def points(*paths):
    return dbus.Array([dbus.ByteArray(p.encode() + b'\0') for p in paths], signature='ay')


def block_props(device, label):
    return {
        'Device': dbus.ByteArray(device.encode() + b'\0'),
        'IdType': 'vfat',
        'IdLabel': label,
        'HintSystem': False,
        'Drive': dbus.ObjectPath('/org/freedesktop/UDisks2/drives/Strongbox_Secure_Drive_EMU0001'),
    }


def load(mock, parameters):
    no_mkntfs = parameters.get('no_mkntfs', False)
    mock.AddMethod(MAIN_IFACE, 'GetBlockDevices', 'a{sv}', 'ao',
                   'ret = [dbus.ObjectPath("%ssdq"), dbus.ObjectPath("%ssdq1")]' % (ROOT, ROOT))

    mock.AddObject(ROOT + 'sdq', BLOCK, block_props('/dev/sdq', ''),
                   [('Rescan', 'a{sv}', '', 'self.rescans = getattr(self, "rescans", 0) + 1')])

    fail = ('raise dbus.exceptions.DBusException("Error creating file system: Cannot run mkntfs", '
            'name="org.freedesktop.UDisks2.Error.Failed")' if no_mkntfs else '')
    mock.AddObject(ROOT + 'sdq1', BLOCK, block_props('/dev/sdq1', 'PUBLIC'), [
        ('Format', 'sa{sv}', '',
         (fail + '\n' if fail else '') +
         'self.Set("%s", "IdType", args[0])\n'
         'self.Set("%s", "IdLabel", args[1].get("label", ""))' % (BLOCK, BLOCK)),
    ])
    part = mockobject.objects[ROOT + 'sdq1']
    part.AddProperties(FILESYSTEM, {'MountPoints': points('/media/user/PUBLIC')})
    part.AddMethods(FILESYSTEM, [
        ('Unmount', 'a{sv}', '',
         'if not self.Get("%s", "MountPoints"): '
         'raise dbus.exceptions.DBusException("Not mounted", '
         'name="org.freedesktop.UDisks2.Error.NotMounted")\n'
         'self.Set("%s", "MountPoints", dbus.Array([], signature="ay"))' % (FILESYSTEM, FILESYSTEM)),
        ('Mount', 'a{sv}', 's',
         'path = "/media/user/" + (self.Get("%s", "IdLabel") or "disk")\n'
         'self.Set("%s", "MountPoints", dbus.Array([dbus.ByteArray(path.encode() + b"\\0")], '
         'signature="ay"))\n'
         'ret = path' % (BLOCK, FILESYSTEM)),
    ])
