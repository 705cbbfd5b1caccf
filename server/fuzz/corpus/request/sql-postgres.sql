WITH t AS (SELECT $tag$ :nada; 'x $tag$ AS a, E'c\'d :nada' AS b, x::numeric(18,2) AS c
  FROM "GN_TERCE" /* uno /* anidado */ :nada */ WHERE COD_TERC = :PST_TERC)
SELECT arr[1], $1, ?2 FROM t WHERE a::text = :P_A
