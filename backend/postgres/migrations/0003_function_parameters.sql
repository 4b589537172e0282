-- What the database functions share: reading their parameters, ISO 8601
-- times, and JSON written as the local backend writes it.
--
-- A client sends its parameters as JSON, and the functions take them as
-- jsonb and check each value's JSON type here, so a mistyped one is refused
-- with 22023 "invalid <name>" as by the local backend, in the order the
-- local backend reads them, rather than cast on the way in.

-- Parameters ----------------------------------------------------------------

-- Volatile, so that no plan folds a call with constant arguments into an
-- error before the call is reached.
CREATE FUNCTION vessa_private.param_invalid(p_key text, p_details text DEFAULT NULL) RETURNS void
LANGUAGE plpgsql VOLATILE SET search_path = pg_catalog AS $$
BEGIN
  -- An empty DETAIL would reach the client as "" rather than as none.
  IF p_details IS NULL THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'invalid ' || p_key;
  END IF;
  RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'invalid ' || p_key, DETAIL = p_details;
END;
$$;

-- Absent and JSON null are the same: the gateway hands both over as NULL.
CREATE FUNCTION vessa_private.param_is_null(p_value jsonb) RETURNS boolean
LANGUAGE sql IMMUTABLE SET search_path = pg_catalog AS $$
  SELECT p_value IS NULL OR jsonb_typeof(p_value) = 'null';
$$;

-- Any text, the empty one too: for codes and ids that are looked up, where an
-- empty one is refused the way an unknown one is.
CREATE FUNCTION vessa_private.param_any_text(p_value jsonb, p_key text) RETURNS text
LANGUAGE plpgsql IMMUTABLE SET search_path = pg_catalog AS $$
BEGIN
  IF p_value IS NULL OR jsonb_typeof(p_value) <> 'string' THEN PERFORM vessa_private.param_invalid(p_key); END IF;
  RETURN p_value #>> '{}';
END;
$$;

-- A text that is not empty.
CREATE FUNCTION vessa_private.param_text(p_value jsonb, p_key text) RETURNS text
LANGUAGE plpgsql IMMUTABLE SET search_path = pg_catalog AS $$
DECLARE
  found text := vessa_private.param_any_text(p_value, p_key);
BEGIN
  IF found = '' THEN PERFORM vessa_private.param_invalid(p_key); END IF;
  RETURN found;
END;
$$;

-- Any text, the empty one too, or none.
CREATE FUNCTION vessa_private.param_optional_text(p_value jsonb, p_key text) RETURNS text
LANGUAGE sql IMMUTABLE SET search_path = pg_catalog AS $$
  SELECT CASE WHEN vessa_private.param_is_null(p_value) THEN NULL ELSE vessa_private.param_any_text(p_value, p_key) END;
$$;

-- A text of 1 to p_max bytes; the bounds are the error's details.
CREATE FUNCTION vessa_private.param_identifier(p_value jsonb, p_key text, p_max integer) RETURNS text
LANGUAGE plpgsql IMMUTABLE SET search_path = pg_catalog AS $$
BEGIN
  IF p_value IS NULL OR jsonb_typeof(p_value) <> 'string' OR octet_length(p_value #>> '{}') NOT BETWEEN 1 AND p_max THEN
    PERFORM vessa_private.param_invalid(p_key, format('expected 1 to %s characters', p_max));
  END IF;
  RETURN p_value #>> '{}';
END;
$$;

-- A JSON integer that fits a signed 64-bit column; none for anything else,
-- 3.0 included. jsonb keeps a number as written apart from an exponent, so
-- 1e2 reads as the integer 100 here though the local parser makes it a float.
CREATE FUNCTION vessa_private.param_json_integer(p_value jsonb) RETURNS bigint
LANGUAGE sql IMMUTABLE SET search_path = pg_catalog AS $$
  SELECT CASE WHEN jsonb_typeof(p_value) = 'number' AND p_value::text ~ '^-?[0-9]+$' THEN
           CASE WHEN p_value::text::numeric BETWEEN -9223372036854775808 AND 9223372036854775807
                THEN p_value::text::bigint END END;
$$;

-- An integer, or none. Clients written in JavaScript may send 3.0 for 3:
-- taken as the double it parses to while that holds the integer exactly,
-- unless p_whole_floats is false, for functions that take integers only as
-- integers.
CREATE FUNCTION vessa_private.param_optional_integer(p_value jsonb, p_key text, p_whole_floats boolean DEFAULT true)
RETURNS bigint
LANGUAGE plpgsql IMMUTABLE SET search_path = pg_catalog AS $$
DECLARE
  whole bigint := vessa_private.param_json_integer(p_value);
  number double precision;
BEGIN
  IF vessa_private.param_is_null(p_value) THEN RETURN NULL; END IF;
  IF whole IS NOT NULL THEN RETURN whole; END IF;
  IF p_whole_floats AND jsonb_typeof(p_value) = 'number' AND p_value::text !~ '^-?[0-9]+$' THEN
    BEGIN
      number := p_value::text::numeric::double precision;
    EXCEPTION WHEN numeric_value_out_of_range THEN
      number := NULL;
    END;
    IF number = trunc(number) AND abs(number) < 9.0e15 THEN RETURN number::bigint; END IF;
  END IF;
  PERFORM vessa_private.param_invalid(p_key);
  RETURN NULL;
END;
$$;

CREATE FUNCTION vessa_private.param_integer(p_value jsonb, p_key text, p_whole_floats boolean DEFAULT true)
RETURNS bigint
LANGUAGE plpgsql IMMUTABLE SET search_path = pg_catalog AS $$
BEGIN
  IF vessa_private.param_is_null(p_value) THEN PERFORM vessa_private.param_invalid(p_key); END IF;
  RETURN vessa_private.param_optional_integer(p_value, p_key, p_whole_floats);
END;
$$;

CREATE FUNCTION vessa_private.param_number(p_value jsonb, p_key text) RETURNS double precision
LANGUAGE plpgsql IMMUTABLE SET search_path = pg_catalog AS $$
BEGIN
  IF vessa_private.param_is_null(p_value) OR jsonb_typeof(p_value) <> 'number' THEN
    PERFORM vessa_private.param_invalid(p_key);
  END IF;
  RETURN p_value::text::double precision;
END;
$$;

CREATE FUNCTION vessa_private.param_optional_flag(p_value jsonb, p_key text) RETURNS boolean
LANGUAGE plpgsql IMMUTABLE SET search_path = pg_catalog AS $$
BEGIN
  IF vessa_private.param_is_null(p_value) THEN RETURN NULL; END IF;
  IF jsonb_typeof(p_value) <> 'boolean' THEN PERFORM vessa_private.param_invalid(p_key); END IF;
  RETURN p_value::text::boolean;
END;
$$;

CREATE FUNCTION vessa_private.param_flag(p_value jsonb, p_key text) RETURNS boolean
LANGUAGE plpgsql IMMUTABLE SET search_path = pg_catalog AS $$
BEGIN
  IF vessa_private.param_is_null(p_value) THEN PERFORM vessa_private.param_invalid(p_key); END IF;
  RETURN vessa_private.param_optional_flag(p_value, p_key);
END;
$$;

CREATE FUNCTION vessa_private.param_object(p_value jsonb, p_key text) RETURNS jsonb
LANGUAGE plpgsql IMMUTABLE SET search_path = pg_catalog AS $$
BEGIN
  IF vessa_private.param_is_null(p_value) OR jsonb_typeof(p_value) <> 'object' THEN
    PERFORM vessa_private.param_invalid(p_key);
  END IF;
  RETURN p_value;
END;
$$;

CREATE FUNCTION vessa_private.param_optional_object(p_value jsonb, p_key text) RETURNS jsonb
LANGUAGE sql IMMUTABLE SET search_path = pg_catalog AS $$
  SELECT CASE WHEN vessa_private.param_is_null(p_value) THEN NULL ELSE vessa_private.param_object(p_value, p_key) END;
$$;

-- One of the allowed texts; they are the error's details ("expected a, b or c").
CREATE FUNCTION vessa_private.param_one_of(p_value jsonb, p_key text, p_allowed text[]) RETURNS text
LANGUAGE plpgsql IMMUTABLE SET search_path = pg_catalog AS $$
DECLARE
  count integer := cardinality(p_allowed);
BEGIN
  IF jsonb_typeof(p_value) = 'string' AND (p_value #>> '{}') = ANY (p_allowed) THEN RETURN p_value #>> '{}'; END IF;
  PERFORM vessa_private.param_invalid(p_key, 'expected ' || CASE WHEN count = 1 THEN p_allowed[1]
    ELSE array_to_string(p_allowed[1:count - 1], ', ') || ' or ' || p_allowed[count] END);
  RETURN NULL;
END;
$$;

-- Times -----------------------------------------------------------------------

CREATE FUNCTION vessa_private.days_in_month(p_year bigint, p_month integer) RETURNS integer
LANGUAGE sql IMMUTABLE SET search_path = pg_catalog AS $$
  SELECT CASE WHEN p_month = 2 AND mod(p_year, 4) = 0 AND (mod(p_year, 100) <> 0 OR mod(p_year, 400) = 0) THEN 29
              ELSE (ARRAY[31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31])[p_month] END;
$$;

-- An ISO 8601 time as the local backend reads one: basic or extended date
-- and time, a year of four digits or a signed one of six, at most
-- microseconds, an offset or none for UTC. None for anything else, the
-- words PostgreSQL's own input takes ("yesterday", "now") included.
CREATE FUNCTION vessa_private.parse_timestamp(p_text text) RETURNS timestamptz
LANGUAGE plpgsql IMMUTABLE SET search_path = pg_catalog AS $$
DECLARE
  -- 1 year, 2 date separator, 3 month, 4 day, 5 hour, 6-8 extended minute,
  -- second and fraction, 9-11 the basic ones, 12 the zone.
  parts text[] := regexp_match(p_text,
    '^([+-][0-9]{6}|[0-9]{4})(-?)([0-9]{2})\2([0-9]{2})'
    '(?:[Tt ]([0-9]{2})(?::([0-9]{2})(?::([0-9]{2})(?:[.,]([0-9]+))?)?|([0-9]{2})(?:([0-9]{2})(?:[.,]([0-9]+))?)?)?'
    '([Zz]|[+-][0-9]{2}(?::?[0-9]{2})?)?)?$');
  year bigint;
  month integer;
  day integer;
  hour integer;
  minute integer;
  second integer;
  fraction text;
  zone text;
  offset_seconds integer := 0;
  era bigint;
  year_of_era bigint;
  days bigint;
  micros numeric;
BEGIN
  IF parts IS NULL THEN RETURN NULL; END IF;
  year := parts[1]::bigint;
  month := parts[3]::integer;
  day := parts[4]::integer;
  hour := coalesce(parts[5], '0')::integer;
  minute := coalesce(parts[6], parts[9], '0')::integer;
  second := coalesce(parts[7], parts[10], '0')::integer;
  fraction := coalesce(parts[8], parts[11], '');
  zone := parts[12];
  IF month NOT BETWEEN 1 AND 12 OR day NOT BETWEEN 1 AND vessa_private.days_in_month(year, month)
     OR hour > 23 OR minute > 59 OR second > 59 THEN
    RETURN NULL;
  END IF;
  IF zone ~ '^[+-]' THEN
    IF substr(zone, 2, 2)::integer > 23 OR coalesce(nullif(substr(replace(zone, ':', ''), 4, 2), ''), '0')::integer > 59 THEN
      RETURN NULL;
    END IF;
    offset_seconds := (CASE WHEN left(zone, 1) = '-' THEN -1 ELSE 1 END) *
      (substr(zone, 2, 2)::integer * 3600 + coalesce(nullif(substr(replace(zone, ':', ''), 4, 2), ''), '0')::integer * 60);
  END IF;
  -- Days of the proleptic Gregorian calendar, as the local parser counts them.
  year := year - CASE WHEN month <= 2 THEN 1 ELSE 0 END;
  era := floor(year / 400.0);
  year_of_era := year - era * 400;
  days := era * 146097 + year_of_era * 365 + year_of_era / 4 - year_of_era / 100
          + (153 * (month + CASE WHEN month > 2 THEN -3 ELSE 9 END) + 2) / 5 + day - 1 - 719468;
  -- Digits past the sixth are dropped, not rounded.
  micros := (days * 86400 + hour * 3600 + minute * 60 + second - offset_seconds)::numeric * 1000000
            + rpad(left(fraction, 6), 6, '0')::integer;
  IF micros NOT BETWEEN -9223372036854775808 AND 9223372036854775807 THEN RETURN NULL; END IF;
  -- Without a zone in the arithmetic, so a day is always 24 hours.
  RETURN (timestamp '1970-01-01' + make_interval(days => (floor(micros / 86400000000))::integer)
          + interval '1 microsecond' * (micros - floor(micros / 86400000000) * 86400000000)::bigint) AT TIME ZONE 'UTC';
EXCEPTION WHEN datetime_field_overflow OR numeric_value_out_of_range OR interval_field_overflow THEN
  -- Beyond the years a timestamptz holds.
  RETURN NULL;
END;
$$;

CREATE FUNCTION vessa_private.param_optional_time(p_value jsonb, p_key text) RETURNS timestamptz
LANGUAGE plpgsql IMMUTABLE SET search_path = pg_catalog AS $$
DECLARE
  text_value text := vessa_private.param_optional_text(p_value, p_key);
  parsed timestamptz;
BEGIN
  IF text_value IS NULL THEN RETURN NULL; END IF;
  parsed := vessa_private.parse_timestamp(text_value);
  IF parsed IS NULL THEN PERFORM vessa_private.param_invalid(p_key, 'expected an ISO 8601 time'); END IF;
  RETURN parsed;
END;
$$;

CREATE FUNCTION vessa_private.param_time(p_value jsonb, p_key text) RETURNS timestamptz
LANGUAGE plpgsql IMMUTABLE SET search_path = pg_catalog AS $$
DECLARE
  parsed timestamptz := vessa_private.param_optional_time(p_value, p_key);
BEGIN
  IF parsed IS NULL THEN PERFORM vessa_private.param_invalid(p_key); END IF;
  RETURN parsed;
END;
$$;

-- JSON text -----------------------------------------------------------------

-- A number as the local backend's JSON library writes it: integers of the
-- 64-bit ranges as they are, every other number as the double it parses to,
-- in the shortest digits that read back, plain from 1e-4 up to below 1e15
-- with ".0" when whole, otherwise as "1.5e+300". jsonb's own text is the
-- exact decimal.
CREATE FUNCTION vessa_private.json_number(p_value jsonb) RETURNS text
LANGUAGE plpgsql IMMUTABLE SET search_path = pg_catalog SET extra_float_digits = 1 AS $$
DECLARE
  plain text := p_value::text;
  parts text[];
  digits text;
  point integer;
  count integer;
  exponent integer;
BEGIN
  IF plain ~ '^-?[0-9]+$' AND plain::numeric BETWEEN -9223372036854775808 AND 18446744073709551615 THEN
    RETURN plain;
  END IF;
  parts := regexp_match(plain::numeric::double precision::text, '^(-?)([0-9]+)(?:\.([0-9]+))?(?:e([+-][0-9]+))?$');
  digits := parts[2] || coalesce(parts[3], '');
  IF ltrim(digits, '0') = '' THEN RETURN '0.0'; END IF;
  -- Where the decimal point falls after the first significant digit.
  point := length(parts[2]) + coalesce(parts[4]::integer, 0) - (length(digits) - length(ltrim(digits, '0')));
  digits := rtrim(ltrim(digits, '0'), '0');
  count := length(digits);
  IF count <= point AND point <= 15 THEN
    RETURN parts[1] || digits || repeat('0', point - count) || '.0';
  ELSIF 0 < point AND point <= 15 THEN
    RETURN parts[1] || left(digits, point) || '.' || substr(digits, point + 1);
  ELSIF -4 < point AND point <= 0 THEN
    RETURN parts[1] || '0.' || repeat('0', -point) || digits;
  END IF;
  exponent := point - 1;
  RETURN parts[1] || left(digits, 1) || CASE WHEN count > 1 THEN '.' || substr(digits, 2) ELSE '' END || 'e' ||
         CASE WHEN exponent < 0 THEN '-' ELSE '+' END || CASE WHEN abs(exponent) < 10 THEN '0' ELSE '' END || abs(exponent);
END;
$$;

-- A value as the local backend writes JSON, which is what its size limits
-- measure: compact with a null indent, else pretty with one space per level
-- from that indent on. jsonb's own text puts a space after every ':' and ','
-- and keeps numbers as written. Object keys come in byte order, so equal
-- values give equal texts; sizes do not depend on the order. Strings are
-- escaped as jsonb escapes them, which is the local library's way too.
CREATE FUNCTION vessa_private.json_text(p_value jsonb, p_indent integer DEFAULT NULL) RETURNS text
LANGUAGE plpgsql IMMUTABLE SET search_path = pg_catalog AS $$
DECLARE
  opening text := CASE WHEN p_indent IS NULL THEN '' ELSE E'\n' || repeat(' ', p_indent + 1) END;
  separator text := ',' || opening;
  closing text := CASE WHEN p_indent IS NULL THEN '' ELSE E'\n' || repeat(' ', p_indent) END;
  colon text := CASE WHEN p_indent IS NULL THEN ':' ELSE ': ' END;
BEGIN
  CASE jsonb_typeof(p_value)
    WHEN 'object' THEN
      IF p_value = '{}' THEN RETURN '{}'; END IF;
      RETURN '{' || opening || (SELECT string_agg(to_jsonb(e.key)::text || colon ||
                                                  vessa_private.json_text(e.value, p_indent + 1),
                                                  separator ORDER BY e.key COLLATE "C")
                                  FROM jsonb_each(p_value) e) || closing || '}';
    WHEN 'array' THEN
      IF p_value = '[]' THEN RETURN '[]'; END IF;
      RETURN '[' || opening || (SELECT string_agg(vessa_private.json_text(e.value, p_indent + 1),
                                                  separator ORDER BY e.n)
                                  FROM jsonb_array_elements(p_value) WITH ORDINALITY e(value, n)) || closing || ']';
    WHEN 'number' THEN
      RETURN vessa_private.json_number(p_value);
    ELSE
      RETURN p_value::text;
  END CASE;
END;
$$;

-- Who runs what ---------------------------------------------------------------

-- The functions the gateway may call, for signed-in users only.
CREATE PROCEDURE vessa_private.grant_to_signed_in(p_signatures text[])
LANGUAGE plpgsql SET search_path = pg_catalog AS $$
DECLARE
  signature text;
BEGIN
  FOREACH signature IN ARRAY p_signatures LOOP
    EXECUTE format('REVOKE ALL ON FUNCTION %s FROM PUBLIC', signature::regprocedure);
    EXECUTE format('GRANT EXECUTE ON FUNCTION %s TO authenticated', signature::regprocedure);
  END LOOP;
END;
$$;

-- Private helpers run only inside the functions that call them, which run as
-- their owner; no one else may call one. By name patterns, so a helper added
-- to a group is covered without being listed.
CREATE PROCEDURE vessa_private.revoke_helpers(p_names text[])
LANGUAGE plpgsql SET search_path = pg_catalog AS $$
DECLARE
  helper regprocedure;
BEGIN
  FOR helper IN SELECT p.oid::regprocedure FROM pg_proc p
                 WHERE p.pronamespace = 'vessa_private'::regnamespace AND p.proname LIKE ANY (p_names) LOOP
    EXECUTE format('REVOKE ALL ON ROUTINE %s FROM PUBLIC', helper);
  END LOOP;
END;
$$;

CALL vessa_private.revoke_helpers(ARRAY['param\_%', 'days_in_month', 'parse_timestamp', 'json_number', 'json_text',
                                        'grant_to_signed_in', 'revoke_helpers']);
