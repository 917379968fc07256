"""Writing to destinations that cannot be written: the error text a writer
raises, as root or as another user, and a read-only folder to write into."""

import contextlib
import os
import shutil
import tempfile

import pytest

NOBODY = 65534


def error_text(write, path, user=None):
    """The text of the RuntimeError that writing `path` raises; with `user`,
    raised in a forked child running as that user (root may write anywhere)."""
    if user is None:
        with pytest.raises(RuntimeError) as e:
            write(path)
        return str(e.value)
    read_end, write_end = os.pipe()
    pid = os.fork()
    if pid == 0:
        text = "no error"
        try:
            os.setgid(user)
            os.setuid(user)
            write(path)
        except BaseException as e:  # noqa: BLE001 - the child reports whatever it met
            text = str(e)
        os.write(write_end, text.encode())
        os._exit(0)
    os.close(write_end)
    with os.fdopen(read_end, "rb") as f:
        text = f.read().decode()
    assert os.waitpid(pid, 0)[1] == 0
    return text


@contextlib.contextmanager
def read_only_folder():
    """(folder, user to write as): a read-only folder anyone may reach; as
    root the write has to run as nobody to be refused."""
    base = tempfile.mkdtemp()
    os.chmod(base, 0o755)
    folder = os.path.join(base, "ro")
    os.mkdir(folder, 0o555)
    try:
        yield folder, NOBODY if os.geteuid() == 0 else None
    finally:
        os.chmod(folder, 0o755)
        shutil.rmtree(base)
