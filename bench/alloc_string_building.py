# Allocation: strings built piece by piece by concatenation and by repeated
# formatting of numbers into text, the way log lines and reports are made.
# Checksum: the last line built and a running count of characters.
count = 0
line = ""
i = 0
while i < 20000:
    line = "item " + str(i) + ": "
    j = 0
    while j < 4:
        line = line + str(i * j) + ","
        j += 1
    count += i & 15
    i += 1
print(count)
print(line)
