# Writes site folders with site data files in the stored byte format, for tests of the
# site map registry and of the query tools. Each line of the file named by argv[1]:
#   folder|type|url|order|created|gathered|option|user|publisher|version
#   [|identification[|format version[|length]]]
# gives folder/__Local/SiteData with those leading fields (times in seconds since 1970)
# and the rest of a site data file for a site without message files, cut to length bytes
# when a length is given.
import os
import struct
import sys


def stored(text):
    b = text.encode('latin-1')
    return b'[' + struct.pack('>I', len(b) + 1) + b']' + b + b'\0'


for line in open(sys.argv[1]).read().splitlines():
    f = line.split('|')
    identification = f[10] if len(f) > 10 else '>MarvenClient Site Data File'
    version = f[11] if len(f) > 11 else '>Version 1.0.5'
    length = int(f[12]) if len(f) > 12 else -1
    os.makedirs(f[0] + '/__Local', exist_ok=True)
    data = (stored(identification) + stored(version) + stored(f[1]) + stored(f[2]) +
            struct.pack('>I', int(f[3])) + stored('from') +
            struct.pack('>IIIIIII', int(f[4]), int(f[5]), 99, int(f[6]), int(f[7]), int(f[8]), int(f[9])) +
            struct.pack('<q', 1500) + struct.pack('>I', 3) + b'\1\0' + struct.pack('>III', 0, 0, 0) +
            stored('>LastCountedtag') + struct.pack('>I', 0) + stored('>End'))
    if length >= 0:
        data = data[:length]
    with open(f[0] + '/__Local/SiteData', 'wb') as out:
        out.write(data)
