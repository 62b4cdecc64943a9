# Writes site folders with site data files in the stored byte format, for tests of the
# site map registry and of the query tools. Each line of the file named by argv[1]:
#   folder|type|url|order|created|gathered|option|user|publisher|version
#   [|identification[|format version[|length[|entries]]]]
# gives folder/__Local/SiteData with those leading fields (times in seconds since 1970)
# and the rest of a site data file, cut to length bytes when a length other than -1 is
# given. Without entries the site has no message files; entries are ";"-separated
# name,report,block triples: a message-file entry with the size and modification time of
# folder/name (0 and 0 when it does not exist), that absolute-report mark, and as its
# notation block the records held in the file named block.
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
    entries = [e.split(',') for e in f[13].split(';')] if len(f) > 13 and f[13] else []
    files = struct.pack('>I', len(entries))
    for name, report, block in entries:
        path = os.path.join(f[0], name)
        status = os.stat(path) if os.path.exists(path) else None
        records = open(block, 'rb').read()
        assert len(records) % 80 == 0, block
        files += (stored(name) + struct.pack('>III', status.st_size if status else 0,
                                             int(status.st_mtime) if status else 0, int(report)) +
                  struct.pack('>I', len(records) // 80) + records)
    os.makedirs(f[0] + '/__Local', exist_ok=True)
    data = (stored(identification) + stored(version) + stored(f[1]) + stored(f[2]) +
            struct.pack('>I', int(f[3])) + stored('from') +
            struct.pack('>IIIIIII', int(f[4]), int(f[5]), 99, int(f[6]), int(f[7]), int(f[8]), int(f[9])) +
            struct.pack('<q', 1500) + struct.pack('>I', 3) + b'\1\0' + struct.pack('>II', 0, 0) + files +
            stored('>LastCountedtag') + struct.pack('>I', 0) + stored('>End'))
    if length >= 0:
        data = data[:length]
    with open(f[0] + '/__Local/SiteData', 'wb') as out:
        out.write(data)
