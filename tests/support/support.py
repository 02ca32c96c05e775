"""What the Python tests share: runs of qz_replay with a time limit, the key codes, the result
file's name, the program's texts and the emulated PC's colours."""
import os
import subprocess
import tempfile

LIMIT = 30                 # seconds for any one run of a program, which takes well under one
RESULT = 'qz_reslt.dat'
MONO_TEXT = 'Нельзя работать на монохромном адаптере.'

# The RGB colours of the mode-4 colour numbers on the emulated PC: black, light cyan, light
# magenta, white.
PALETTE = ((0, 0, 0), (0x55, 0xff, 0xff), (0xff, 0x55, 0xff), (0xff, 0xff, 0xff))

# Key presses as the codes DOS delivers for them.
ENTER, ESC = b'\r', b'\x1b'
UP, DOWN, LEFT, RIGHT = b'\0H', b'\0P', b'\0K', b'\0M'


def replay(program, folder, codes, mode=None, snapshots=False):
    """Runs qz_replay (`program`) in `folder` with the key codes (bytes), and the video mode
    it starts in when given: (status, output, result file or None, snapshots), where
    snapshots[n] is the frame buffer when the system read code n (from 0), when asked for."""
    with tempfile.TemporaryDirectory(prefix='qz_replay_') as own:
        keys = os.path.join(own, 'keys')
        with open(keys, 'wb') as f:
            f.write(bytes(codes))
        args = [program] + (['-m', str(mode)] if mode is not None else []) + [keys]
        if snapshots:
            args.append(own)
        done = subprocess.run(args, cwd=folder, stdin=subprocess.DEVNULL, capture_output=True,
                              timeout=LIMIT)
        snaps = []
        while snapshots:
            path = os.path.join(own, f'{len(snaps) + 1:03d}.bin')
            if not os.path.exists(path):
                break
            with open(path, 'rb') as f:
                snaps.append(f.read())
    written = None
    if os.path.exists(os.path.join(folder, RESULT)):
        with open(os.path.join(folder, RESULT), 'rb') as f:
            written = f.read()
    return done.returncode, done.stdout, written, snaps
