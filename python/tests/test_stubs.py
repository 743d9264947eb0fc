"""The type stubs describe the module as it is: the same public names, and
for every function and method the same parameters, in the same order, with
defaults in the same places."""

import ast
import inspect
import os

import pytest

import quenzel

STUB = os.path.join(os.path.dirname(quenzel.__file__), "__init__.pyi")


def stub_tree():
    with open(STUB, encoding="utf-8") as file:
        return ast.parse(file.read())


def stub_names(tree):
    names = set()
    for node in tree.body:
        if isinstance(node, (ast.FunctionDef, ast.ClassDef)):
            names.add(node.name)
        elif isinstance(node, ast.AnnAssign):
            names.add(node.target.id)
        elif isinstance(node, ast.ImportFrom):
            names.update(alias.asname for alias in node.names if alias.asname)
    return {name for name in names if not name.startswith("_") or name == "__version__"}


def stub_parameters(function):
    """(name, has default) of each parameter but self."""
    args = function.args
    positional = args.posonlyargs + args.args
    defaults = [False] * (len(positional) - len(args.defaults)) + [True] * len(args.defaults)
    pairs = list(zip((a.arg for a in positional), defaults))
    pairs += [(a.arg, d is not None) for a, d in zip(args.kwonlyargs, args.kw_defaults)]
    return [pair for pair in pairs if pair[0] != "self"]


def split_top_level(text):
    parts, depth, current = [], 0, ""
    for char in text:
        if char in "([{":
            depth += 1
        elif char in ")]}":
            depth -= 1
        if char == "," and depth == 0:
            parts.append(current)
            current = ""
        else:
            current += char
    if current.strip():
        parts.append(current)
    return parts


def runtime_signatures(obj, name):
    """The parameter lists of a function, one per overload: (name, has
    default) of each parameter but self. A pybind11 function gives them in
    its docstring."""
    if inspect.isfunction(obj):
        return [[(p.name, p.default is not p.empty)
                 for p in inspect.signature(obj).parameters.values() if p.name != "self"]]
    lines = [line.strip() for line in obj.__doc__.splitlines()]
    heads = [line for line in lines if line.startswith(name + "(")]
    heads += [line.split(". ", 1)[1] for line in lines
              if line[:1].isdigit() and ". " + name + "(" in line]
    if len(heads) > 1:
        heads = heads[1:]  # the first is the "(*args, **kwargs)" of an overload set
    signatures = []
    for head in heads:
        inner = head[len(name) + 1: head.rindex(") -> ")]
        parameters = []
        for part in split_top_level(inner):
            parameter, _, rest = part.partition(":")
            parameters.append((parameter.strip(), "=" in rest))
        signatures.append([p for p in parameters if p[0] != "self"])
    return signatures


def stub_functions(body):
    functions = {}
    for node in body:
        if isinstance(node, ast.FunctionDef):
            functions.setdefault(node.name, []).append(node)
    return functions


def test_stub_has_every_public_name_and_nothing_else():
    assert stub_names(stub_tree()) == set(quenzel.__all__) | {"__version__"}


def compiled_functions():
    tree = stub_tree()
    for name, nodes in stub_functions(tree.body).items():
        yield pytest.param(getattr(quenzel, name), name, nodes, id=name)
    for cls in (node for node in tree.body if isinstance(node, ast.ClassDef)):
        runtime_class = getattr(quenzel, cls.name)
        if cls.name == "ErrorCode":
            continue
        for name, nodes in stub_functions(cls.body).items():
            if any(isinstance(d, ast.Name) and d.id == "property" for d in nodes[0].decorator_list):
                continue
            target = runtime_class if name != "__init__" else runtime_class.__init__
            yield pytest.param(getattr(target, name) if name != "__init__" else target,
                               name, nodes, id=f"{cls.name}.{name}")


@pytest.mark.parametrize("function, name, nodes", compiled_functions())
def test_stub_parameters_match_the_module(function, name, nodes):
    assert runtime_signatures(function, name) == [stub_parameters(node) for node in nodes]


def class_members(cls):
    return {name for name in vars(cls) if not name.startswith("_")}


@pytest.mark.parametrize("name", ["Matrix", "Spectra"])
def test_stub_classes_have_every_member(name):
    (node,) = [n for n in stub_tree().body if isinstance(n, ast.ClassDef) and n.name == name]
    stubbed = set()
    for item in node.body:
        if isinstance(item, ast.FunctionDef) and not item.name.startswith("_"):
            stubbed.add(item.name)
        elif isinstance(item, ast.AnnAssign):
            stubbed.add(item.target.id)
    assert stubbed == class_members(getattr(quenzel, name))


def test_stub_error_codes_are_the_module_codes():
    (node,) = [n for n in stub_tree().body if isinstance(n, ast.ClassDef) and n.name == "ErrorCode"]
    stubbed = {item.targets[0].id: ast.literal_eval(item.value) for item in node.body}
    assert stubbed == {name: int(code) for name, code in quenzel.ErrorCode.__members__.items()}
