# Writes the identity of the item set in ITEMS (A1.CUT ... E12.CUT) as a header for the
# server: the SHA-256 of the lines that `sha256sum A1.CUT ... E12.CUT` prints, in item order,
# as the record of a sitting computes it.
set(lines "")
foreach(series A B C D E)
  foreach(number RANGE 1 12)
    file(SHA256 ${ITEMS}/${series}${number}.CUT digest)
    string(APPEND lines "${digest}  ${series}${number}.CUT\n")
  endforeach()
endforeach()
string(SHA256 identity "${lines}")
file(WRITE ${OUT}.new "#define QZ_ITEMS \"${identity}\"\n")
file(COPY_FILE ${OUT}.new ${OUT} ONLY_IF_DIFFERENT)
