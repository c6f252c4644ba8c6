"""zelka.Job: a job file as a value with named fields."""


class Job:
    """A job (placeholder until the job value lands)."""

    directory = None

    @classmethod
    def from_text(cls, text, directory=None):
        raise ValueError("not yet")
