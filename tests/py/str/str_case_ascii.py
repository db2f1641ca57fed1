# Case mapping and the character classes are ASCII only in this system: a
# character of 128 or more has no class and no case, so 'é'.upper() is 'é'
# and 'é'.isalpha() is False (CPython knows Unicode letters).

TEXTS = ["é", "É", "éa", "Éa", "aé", "AÉ", "straße", "ΑΒΓ", "αβγ", "١٢٣", "\u2003", "日本", "Ünïcödé 1"]

for s in TEXTS:
    print(repr(s), [s.lower(), s.upper()],
          [s.isspace(), s.isalpha(), s.isdigit(), s.isupper(), s.islower()])
b = "Ünïcödé".encode()
print(b.lower(), b.upper(), b.isalpha())
