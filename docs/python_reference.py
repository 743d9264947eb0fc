"""Renders the quenzel Python package's docstrings as HTML (pydoc) and fails
when a public function, class, method or module has none.

Usage: python3 docs/python_reference.py OUTPUT_DIR   (with the package on
PYTHONPATH). Writes OUTPUT_DIR/<module>.html for the package and each public
submodule.
"""

import importlib
import inspect
import pkgutil
import pydoc
import re
import sys
from pathlib import Path

# pybind11 puts the signature first in a docstring; a docstring that is only
# signatures documents nothing.
SIGNATURE = re.compile(r"^(\d+\. )?\w+\(.*\)( -> .+)?$")


def documented(obj):
    text = inspect.getdoc(obj) or ""
    lines = [line for line in text.splitlines() if line.strip()]
    return any(not SIGNATURE.match(line.strip()) and line.strip() != "Overloaded function."
               for line in lines)


def public_names(module):
    names = getattr(module, "__all__", None)
    if names is None:
        names = [name for name in vars(module) if not name.startswith("_")]
    return names


def undocumented(module):
    missing = []
    if not documented(module):
        missing.append(module.__name__)
    for name in public_names(module):
        obj = getattr(module, name)
        if inspect.ismodule(obj):
            continue
        if inspect.isclass(obj):
            if obj.__module__.split(".")[0] != "quenzel":
                continue
            if not documented(obj):
                missing.append(f"{module.__name__}.{name}")
            for member, value in vars(obj).items():
                if member.startswith("_"):
                    continue
                if isinstance(value, property):
                    # A property may be described in its class's docstring.
                    if documented(value) or re.search(rf"\b{member}\b", obj.__doc__ or ""):
                        continue
                    missing.append(f"{module.__name__}.{name}.{member}")
                elif callable(value) and not documented(value):
                    missing.append(f"{module.__name__}.{name}.{member}")
        elif callable(obj) and not documented(obj):
            missing.append(f"{module.__name__}.{name}")
    return missing


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    output = Path(sys.argv[1])
    output.mkdir(parents=True, exist_ok=True)
    package = importlib.import_module("quenzel")
    modules = [package] + [
        importlib.import_module(f"quenzel.{info.name}")
        for info in pkgutil.iter_modules(package.__path__) if not info.name.startswith("_")]
    missing = []
    for module in modules:
        missing += undocumented(module)
        page = pydoc.html.page(pydoc.describe(module), pydoc.html.document(module, module.__name__))
        (output / f"{module.__name__}.html").write_text(page, encoding="utf-8")
    if missing:
        sys.exit("no docstring: " + ", ".join(sorted(set(missing))))
    print(f"Python reference of {len(modules)} modules in {output}")


if __name__ == "__main__":
    main()
