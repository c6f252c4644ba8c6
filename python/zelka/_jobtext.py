"""The few fields of a job that zelka.fit changes, read from and written back
into the job text, for as long as the package has no zelka.Job: the same
names and the same replace() as the Job value, nothing more.

Every free-format list is taken from the lines it spans; a list that is
changed is written back on one line, every other line stays as it was.
"""
import re

_TOKEN = re.compile(r"[^\s,]+")


def _numbers(line):
    out = []
    for t in _TOKEN.findall(line):
        if t.startswith("/"):
            break
        if "*" in t:
            count, value = t.split("*", 1)
            out.extend([value] * int(count))
        else:
            out.append(t)
    return out


def _real(t):
    return float(t.replace("d", "e").replace("D", "e"))


def _fmt(v):
    return v if isinstance(v, str) else ("%d" % v if isinstance(v, int) else "%.9g" % v)


class JobText:
    """A job as text with the fields cell, radiation, wavelength,
    monochromator, divergence, crystal_radius, block_radius, mosaic, psi,
    steps_per_degree, nnn, drumin, space_group, primary, primary_f,
    primary_phase, ub_present and measured."""

    def __init__(self, text):
        self._lines = text.splitlines()
        self._lists = {}  # name -> (first line, line after the last, tokens)
        self._at = 2
        try:
            self._read()
        except (IndexError, ValueError) as e:
            raise ValueError("job: the text is not a job file this version of zelka.fit can read (%s)" % e) from None

    def _free(self, name, n):
        first, tokens = self._at, []
        while len(tokens) < n:
            tokens.extend(_numbers(self._lines[self._at]))
            self._at += 1
        if name:
            self._lists[name] = (first, self._at, tokens[:n])
        return tokens[:n]

    def _read(self):
        self._free("cell", 6)
        self._radiation_line = self._at
        line = self._lines[self._at].ljust(72)[:72]
        self._at += 1
        if line[:2] in ("Cu", "Mo", "Ag"):
            self.radiation = line[:2]
        elif line[:2] in ("1 ", "2 "):
            self.radiation = "synchrotron"
            self._lists["synchrotron"] = (self._radiation_line, self._radiation_line + 1, _numbers(line)[:7])
        else:
            self.radiation = "wavelengths"
            self._lists["wavelengths"] = (self._radiation_line, self._radiation_line + 1, _numbers(line)[:6])
        self._free("beam", 5)
        self._free("scan", 6)
        nsg, nat, nsp = (int(t) for t in self._free("group", 3))
        if nsg > 230:
            _, ns = self._free("", 2)
            self._at = self._lists["group"][1]
            self._free("", 2 + 12 * int(ns))
        self._at += nsp
        for _ in range(nat):
            self._free("", 11)
        self._free("primary", 7)
        self._end_of_primary = self._at
        self.ub_present = any(_numbers(x) for x in self._lines[self._at:])

    def _get(self, name, i):
        return self._lists[name][2][i]

    cell = property(lambda s: tuple(_real(t) for t in s._lists["cell"][2]))
    divergence = property(lambda s: (_real(s._get("beam", 0)), _real(s._get("beam", 1))))
    crystal_radius = property(lambda s: _real(s._get("beam", 2)))
    block_radius = property(lambda s: _real(s._get("beam", 3)))
    mosaic = property(lambda s: _real(s._get("beam", 4)))
    psi = property(lambda s: (_real(s._get("scan", 0)), _real(s._get("scan", 1))))
    steps_per_degree = property(lambda s: _real(s._get("scan", 2)))
    nnn = property(lambda s: int(s._get("scan", 3)))
    drumin = property(lambda s: _real(s._get("scan", 4)))
    space_group = property(lambda s: int(s._get("group", 0)))
    primary = property(lambda s: tuple(int(t) for t in s._lists["primary"][2][:3]))
    primary_f = property(lambda s: _real(s._get("primary", 3)))
    primary_phase = property(lambda s: _real(s._get("primary", 4)))

    @property
    def wavelength(self):
        if self.radiation == "synchrotron":
            return _real(self._get("synchrotron", 1))
        if self.radiation == "wavelengths":
            return _real(self._get("wavelengths", 0))
        return None

    @property
    def monochromator(self):
        if self.radiation != "synchrotron":
            return None
        t = self._lists["synchrotron"][2]
        return (_real(t[2]), int(t[3]), int(t[4]), int(t[5]), _real(t[6]))

    @property
    def measured(self):
        if not self.ub_present:
            return None
        rest = JobText._after_numbers(self._lines[self._end_of_primary:], 9)
        return rest[0][:72].rstrip() if rest and rest[0][:72].rstrip() != ".cal" else None

    @staticmethod
    def _after_numbers(lines, n):
        """The lines after the first n numbers of lines."""
        seen = 0
        for i, line in enumerate(lines):
            seen += len(_numbers(line))
            if seen >= n:
                return lines[i + 1:]
        return []

    _SET = {
        "cell": ("cell", range(6)),
        "divergence": ("beam", range(2)),
        "crystal_radius": ("beam", (2,)),
        "block_radius": ("beam", (3,)),
        "mosaic": ("beam", (4,)),
        "psi": ("scan", range(2)),
        "steps_per_degree": ("scan", (2,)),
        "primary_phase": ("primary", (4,)),
    }

    def replace(self, **fields):
        new = JobText.__new__(JobText)
        new.__dict__.update(self.__dict__)
        new._lines = list(self._lines)
        new._lists = {k: (a, b, list(t)) for k, (a, b, t) in self._lists.items()}
        for name, value in fields.items():
            if name == "measured":
                if value is not None:
                    raise ValueError("measured: only None (no measured file) can be set here")
                if new.ub_present:
                    n = len(new._lines) - len(JobText._after_numbers(new._lines[new._end_of_primary:], 9))
                    new._lines = new._lines[:n]
                continue
            if name == "wavelength":
                key, places, value = ("synchrotron", (1,), (value,)) if new.radiation == "synchrotron" else (
                    "wavelengths", (0,), (value,))
            elif name in JobText._SET:
                key, places = JobText._SET[name]
                value = tuple(value) if len(places) > 1 else (value,)
            else:
                raise ValueError("%s: not a field this version of zelka.fit can change" % name)
            tokens = new._lists[key][2]
            for i, v in zip(places, value):
                tokens[i] = _fmt(v)
        return new

    def to_text(self):
        lines = list(self._lines)
        # lists written back from the last to the first, one line each
        for key, (first, after, tokens) in sorted(self._lists.items(), key=lambda kv: -kv[1][0]):
            if key in ("synchrotron", "wavelengths"):
                lines[first] = " ".join(tokens)
            else:
                lines[first:after] = [" ".join(tokens)]
        return "\n".join(lines) + "\n"

    __str__ = to_text
