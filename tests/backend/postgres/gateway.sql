-- What a hosted deployment's gateway does with a request, for the tests: the
-- pre-request check, then a database function called with the body's keys as
-- its named arguments, or a table read or written as the caller. Each answers
-- {status, body}; a failure rolls back what the request did, and its body is
-- the error's {code, message, details, hint}.

CREATE SCHEMA vessa_test;
GRANT USAGE ON SCHEMA vessa_test TO authenticated;

CREATE FUNCTION vessa_test.failure(p_status integer, p_state text, p_message text, p_details text, p_hint text)
RETURNS jsonb LANGUAGE sql IMMUTABLE AS $$
  SELECT jsonb_build_object('status', p_status, 'body',
    jsonb_build_object('code', p_state, 'message', p_message, 'details', nullif(p_details, ''),
                       'hint', nullif(p_hint, '')))
$$;

-- Status, as the gateway maps the common states.
CREATE FUNCTION vessa_test.status_of(p_state text) RETURNS integer LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE
    WHEN p_state IN ('23505', '23503') THEN 409
    WHEN p_state = '42501' THEN 403
    WHEN p_state IN ('42P01', '42883') THEN 404
    ELSE 400 END
$$;

CREATE FUNCTION vessa_test.rpc(p_name text, p_body jsonb) RETURNS jsonb LANGUAGE plpgsql AS $$
DECLARE
  names text[];
  types text[];
  returns_void boolean;
  args text := '';
  defs text := '';
  key text;
  result jsonb;
  state text;
  message text;
  details text;
  hint text;
  started timestamptz;
BEGIN
  SELECT coalesce(p.proargnames, '{}'), ARRAY(SELECT format_type(t, NULL) FROM unnest(p.proargtypes::oid[]) t),
         p.prorettype = 'void'::regtype
    INTO names, types, returns_void
    FROM pg_proc p WHERE p.pronamespace = 'public'::regnamespace AND p.proname = p_name;
  IF NOT FOUND THEN
    RETURN vessa_test.failure(404, 'PGRST202', 'Could not find the function public.' || p_name, NULL, NULL);
  END IF;
  FOR key IN SELECT jsonb_object_keys(p_body) LOOP
    IF NOT key = ANY (names) THEN
      RETURN vessa_test.failure(404, 'PGRST202', 'Could not find the function public.' || p_name || ' with ' || key,
                                NULL, NULL);
    END IF;
  END LOOP;
  FOR i IN 1 .. coalesce(array_length(names, 1), 0) LOOP
    IF p_body ? names[i] THEN
      args := args || CASE WHEN args = '' THEN '' ELSE ', ' END || format('%I := r.%I', names[i], names[i]);
      defs := defs || CASE WHEN defs = '' THEN '' ELSE ', ' END || format('%I %s', names[i], types[i]);
    END IF;
  END LOOP;
  BEGIN
    PERFORM vessa_private.pre_request();
    started := clock_timestamp();
    IF returns_void THEN
      IF defs = '' THEN
        EXECUTE format('SELECT public.%I()', p_name);
      ELSE
        EXECUTE format('SELECT public.%I(%s) FROM jsonb_to_record($1) AS r(%s)', p_name, args, defs) USING p_body;
      END IF;
    ELSIF defs = '' THEN
      EXECUTE format('SELECT to_jsonb(public.%I())', p_name) INTO result;
    ELSE
      EXECUTE format('SELECT to_jsonb(public.%I(%s)) FROM jsonb_to_record($1) AS r(%s)', p_name, args, defs)
        INTO result USING p_body;
    END IF;
  EXCEPTION WHEN OTHERS THEN
    GET STACKED DIAGNOSTICS state = RETURNED_SQLSTATE, message = MESSAGE_TEXT, details = PG_EXCEPTION_DETAIL,
                            hint = PG_EXCEPTION_HINT;
    RETURN vessa_test.failure(vessa_test.status_of(state), state, message, details, hint);
  END;
  -- A function may answer with a status of its own and still commit. The
  -- time it took inside the database is for the benchmarks.
  RETURN jsonb_build_object('status', coalesce(nullif(current_setting('response.status', true), '')::integer, 200),
                            'body', result,
                            'micros', (extract(epoch FROM clock_timestamp() - started) * 1000000)::bigint);
END;
$$;

CREATE FUNCTION vessa_test.key_columns(p_table text) RETURNS text[] LANGUAGE sql STABLE AS $$
  SELECT ARRAY(SELECT a.attname::text FROM pg_index i
                 JOIN pg_attribute a ON a.attrelid = i.indrelid AND a.attnum = ANY (i.indkey)
                WHERE i.indrelid = ('public.' || quote_ident(p_table))::regclass AND i.indisprimary
                ORDER BY array_position(i.indkey, a.attnum))
$$;

-- The gateway refuses a column the table does not have before it reaches
-- the database; none when all are there.
CREATE FUNCTION vessa_test.unknown_column(p_table text, p_columns text[]) RETURNS jsonb LANGUAGE sql STABLE AS $$
  SELECT vessa_test.failure(400, 'PGRST204',
           format('Could not find the ''%s'' column of ''%s'' in the schema cache', c, p_table), NULL, NULL)
    FROM unnest(p_columns) c
   WHERE NOT EXISTS (SELECT 1 FROM information_schema.columns i
                      WHERE i.table_schema = 'public' AND i.table_name = p_table AND i.column_name = c)
   LIMIT 1
$$;

-- The caller's view of a table, every row the policies let through.
CREATE FUNCTION vessa_test.read(p_table text) RETURNS jsonb LANGUAGE plpgsql AS $$
DECLARE
  result jsonb;
  state text;
  message text;
BEGIN
  PERFORM vessa_private.pre_request();
  EXECUTE format('SELECT coalesce(jsonb_agg(to_jsonb(t)), ''[]'') FROM public.%I t', p_table) INTO result;
  RETURN jsonb_build_object('status', 200, 'body', result);
EXCEPTION WHEN OTHERS THEN
  GET STACKED DIAGNOSTICS state = RETURNED_SQLSTATE, message = MESSAGE_TEXT;
  RETURN vessa_test.failure(vessa_test.status_of(state), state, message, NULL, NULL);
END;
$$;

-- An insert of one row or a list, merged into existing rows with the same
-- key (an upsert), answering the rows written.
CREATE FUNCTION vessa_test.upsert(p_table text, p_rows jsonb) RETURNS jsonb LANGUAGE plpgsql AS $$
DECLARE
  rows jsonb := CASE WHEN jsonb_typeof(p_rows) = 'array' THEN p_rows ELSE jsonb_build_array(p_rows) END;
  columns text[];
  keys text[] := vessa_test.key_columns(p_table);
  updates text;
  result jsonb;
  state text;
  message text;
  details text;
BEGIN
  SELECT ARRAY(SELECT DISTINCT jsonb_object_keys(r) FROM jsonb_array_elements(rows) r) INTO columns;
  IF vessa_test.unknown_column(p_table, columns) IS NOT NULL THEN
    RETURN vessa_test.unknown_column(p_table, columns);
  END IF;
  SELECT coalesce(string_agg(format('%I = EXCLUDED.%I', c, c), ', '), '') INTO updates
    FROM unnest(columns) c WHERE NOT c = ANY (keys);
  PERFORM vessa_private.pre_request();
  EXECUTE format('WITH written AS (INSERT INTO public.%I (%s) SELECT %s FROM jsonb_populate_recordset(NULL::public.%I, $1) '
                 'ON CONFLICT (%s) DO %s RETURNING *) SELECT coalesce(jsonb_agg(to_jsonb(w)), ''[]'') FROM written w',
                 p_table, (SELECT string_agg(quote_ident(c), ', ') FROM unnest(columns) c),
                 (SELECT string_agg(quote_ident(c), ', ') FROM unnest(columns) c), p_table,
                 (SELECT string_agg(quote_ident(k), ', ') FROM unnest(keys) k),
                 CASE WHEN updates = '' THEN 'NOTHING' ELSE 'UPDATE SET ' || updates END)
    INTO result USING rows;
  RETURN jsonb_build_object('status', 201, 'body', result);
EXCEPTION WHEN OTHERS THEN
  GET STACKED DIAGNOSTICS state = RETURNED_SQLSTATE, message = MESSAGE_TEXT, details = PG_EXCEPTION_DETAIL;
  RETURN vessa_test.failure(vessa_test.status_of(state), state, message, details, NULL);
END;
$$;

-- An update of the rows whose columns equal `p_match`, answering them.
CREATE FUNCTION vessa_test.patch(p_table text, p_match jsonb, p_values jsonb) RETURNS jsonb LANGUAGE plpgsql AS $$
DECLARE
  sets text;
  matches text;
  result jsonb;
  state text;
  message text;
BEGIN
  IF vessa_test.unknown_column(p_table, ARRAY(SELECT jsonb_object_keys(p_values))) IS NOT NULL THEN
    RETURN vessa_test.unknown_column(p_table, ARRAY(SELECT jsonb_object_keys(p_values)));
  END IF;
  SELECT string_agg(format('%I = v.%I', c, c), ', ') INTO sets FROM jsonb_object_keys(p_values) c;
  SELECT coalesce(string_agg(format('t.%I = m.%I', c, c), ' AND '), 'true') INTO matches FROM jsonb_object_keys(p_match) c;
  PERFORM vessa_private.pre_request();
  EXECUTE format('WITH written AS (UPDATE public.%I t SET %s FROM jsonb_populate_record(NULL::public.%I, $1) v, '
                 'jsonb_populate_record(NULL::public.%I, $2) m WHERE %s RETURNING t.*) '
                 'SELECT coalesce(jsonb_agg(to_jsonb(w)), ''[]'') FROM written w',
                 p_table, sets, p_table, p_table, matches)
    INTO result USING p_values, p_match;
  RETURN jsonb_build_object('status', 200, 'body', result);
EXCEPTION WHEN OTHERS THEN
  GET STACKED DIAGNOSTICS state = RETURNED_SQLSTATE, message = MESSAGE_TEXT;
  RETURN vessa_test.failure(vessa_test.status_of(state), state, message, NULL, NULL);
END;
$$;

-- A delete of the rows whose columns equal `p_match`, answering them.
CREATE FUNCTION vessa_test.remove(p_table text, p_match jsonb) RETURNS jsonb LANGUAGE plpgsql AS $$
DECLARE
  matches text;
  result jsonb;
  state text;
  message text;
BEGIN
  SELECT coalesce(string_agg(format('t.%I = m.%I', c, c), ' AND '), 'true') INTO matches FROM jsonb_object_keys(p_match) c;
  PERFORM vessa_private.pre_request();
  EXECUTE format('WITH gone AS (DELETE FROM public.%I t USING jsonb_populate_record(NULL::public.%I, $1) m '
                 'WHERE %s RETURNING t.*) SELECT coalesce(jsonb_agg(to_jsonb(g)), ''[]'') FROM gone g',
                 p_table, p_table, matches)
    INTO result USING p_match;
  RETURN jsonb_build_object('status', 200, 'body', result);
EXCEPTION WHEN OTHERS THEN
  GET STACKED DIAGNOSTICS state = RETURNED_SQLSTATE, message = MESSAGE_TEXT;
  RETURN vessa_test.failure(vessa_test.status_of(state), state, message, NULL, NULL);
END;
$$;

GRANT EXECUTE ON ALL FUNCTIONS IN SCHEMA vessa_test TO authenticated;
