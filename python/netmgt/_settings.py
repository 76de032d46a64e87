"""A session's settings, from Python keywords to the library's NULL-ended
keyword and value arrays, in buffers wiped as soon as the library has
copied them."""

import ctypes

from . import _types


def _value_text(keyword, value):
    """A setting's value as the configuration file writes it.  Messages
    name the keyword only: the value may be a secret."""
    if isinstance(value, bool):
        raise TypeError(
            f"setting {keyword}: a str or a number, not bool (write 1 or 0)"
        )
    if isinstance(value, str):
        return _types.text_bytes(value, f"setting {keyword}")
    if isinstance(value, int):
        return str(value).encode("ascii")
    if isinstance(value, float):
        # Fixed-point, as the file has it: no exponent.
        text = format(value, ".6f").rstrip("0").rstrip(".")
        return text.encode("ascii")
    raise TypeError(
        f"setting {keyword}: a str or a number, not {type(value).__name__}"
    )


class SettingArrays:
    """The keyword and value arrays of settings, to pass to
    netmgt_session_open_with or netmgt_session_start; wipe() clears the
    value buffers once the call has returned."""

    def __init__(self, settings):
        self.keywords = None
        self.values = None
        self._buffers = []
        if not settings:
            return
        count = len(settings)
        self.keywords = (ctypes.c_char_p * (count + 1))()
        self.values = (ctypes.c_char_p * (count + 1))()
        try:
            for i, (name, value) in enumerate(settings.items()):
                keyword = name.replace("_", "-")
                text = _value_text(keyword, value)
                buffer = ctypes.create_string_buffer(text)
                self._buffers.append(buffer)
                self.keywords[i] = keyword.encode("utf-8")
                self.values[i] = ctypes.addressof(buffer)
        except BaseException:
            self.wipe()
            raise

    def wipe(self):
        """Clears every value buffer."""
        for buffer in self._buffers:
            ctypes.memset(buffer, 0, ctypes.sizeof(buffer))
        self._buffers.clear()
