"""The window-state file (.window-state.json) read as strictly as the shell reads it, for the
end-to-end tests and the crash soak."""
import json


def strict_placements(text):
    """The window-state file read as strictly as the shell reads it; raises on any deviation."""
    fields = ["width", "height", "x", "y", "prev_x", "prev_y", "maximized", "visible", "decorated", "fullscreen"]

    def no_repeats(pairs):
        keys = [k for k, _ in pairs]
        if len(keys) != len(set(keys)):
            raise ValueError("repeated key")
        return dict(pairs)

    table = json.loads(text, object_pairs_hook=no_repeats)
    if not isinstance(table, dict):
        raise ValueError("not an object")
    for label, entry in table.items():
        if isinstance(entry, list):
            entry = dict(zip(fields, entry)) if len(entry) == 10 else {}
        for i, f in enumerate(fields):
            v = entry[f]
            if (i < 6) != (type(v) is int):
                raise ValueError("%s.%s: %r" % (label, f, v))
            if i < 2 and not 0 <= v < 2 ** 32 or 2 <= i < 6 and not -2 ** 31 <= v < 2 ** 31:
                raise ValueError("%s.%s out of range" % (label, f))
        table[label] = {f: entry[f] for f in fields}
    return table
