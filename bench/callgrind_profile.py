"""Costs read from a callgrind output file written with
--compress-strings=no --compress-pos=no: instructions by function (self),
by object (self) and by call edge (inclusive)."""

from collections import defaultdict


class Profile:
    def __init__(self):
        self.self_by_function = defaultdict(int)
        self.self_by_object = defaultdict(int)
        self.object_of = {}
        self.edges = defaultdict(int)  # (caller, callee) -> inclusive cost
        self.calls = defaultdict(int)  # (caller, callee) -> times called

    def total(self):
        return sum(self.self_by_function.values())

    def functions(self, prefix):
        """Functions whose name starts with prefix (a name up to its "(")."""
        return [f for f in self.self_by_function if f.startswith(prefix)] + [
            callee for (_, callee) in self.edges
            if callee.startswith(prefix) and callee not in self.self_by_function]

    def callers_of(self, callee_prefix):
        return sorted({caller for (caller, callee) in self.edges
                       if callee.startswith(callee_prefix)})

    def edge_cost(self, caller, callee_prefix):
        return sum(cost for (c, callee), cost in self.edges.items()
                   if c == caller and callee.startswith(callee_prefix))


def _cost(line):
    fields = line.split()
    return int(fields[1]) if len(fields) > 1 else 0


def read(path):
    profile = Profile()
    obj = function = callee = None
    call_pending = False
    with open(path) as lines:
        for raw in lines:
            line = raw.rstrip("\n")
            if not line:
                continue
            key, _, value = line.partition("=")
            if line[0].isdigit():
                cost = _cost(line)
                if call_pending:
                    profile.edges[(function, callee)] += cost
                    call_pending = False
                else:
                    profile.self_by_function[function] += cost
                    profile.self_by_object[obj] += cost
            elif key == "ob":
                obj = value
            elif key == "fn":
                function = value
                profile.object_of.setdefault(function, obj)
            elif key == "cfn":
                callee = value
            elif key == "calls":
                call_pending = True
                profile.calls[(function, callee)] += int(value.split()[0])
    return profile


if __name__ == "__main__":
    # A module of bench/report.py and bench/mips_profile.py; run alone it only
    # answers --help, so that every script under bench/ does.
    import argparse
    argparse.ArgumentParser(
        description=__doc__ + "\nA module of bench/report.py and bench/mips_profile.py: "
        "it has nothing to run alone.", formatter_class=argparse.RawDescriptionHelpFormatter,
        epilog="Exit status: 0, 2 for any argument.").parse_args()
