-- The pairing function's database work. The function itself runs in the
-- deployment's function service with the service role: it checks the
-- caller, draws the code, and turns an accepted code into a sign-in link
-- through the auth service. These keep the codes and the limits on wrong
-- guesses. Answers are {status, body} with the function's own statuses and
-- messages, so a wrong guess is counted and committed rather than raised
-- and rolled back.

-- Codes read off a screen are short and brief; mailed or pasted ones are
-- typed later, so they are longer and last a day.
CREATE FUNCTION vessa_private.pairing_carrier(p_carrier text, OUT digits integer, OUT lifetime interval)
LANGUAGE sql IMMUTABLE SET search_path = pg_catalog AS $$
  SELECT c.digits, c.lifetime FROM (VALUES ('screen', 6, interval '10 minutes'), ('qr', 6, interval '10 minutes'),
    ('email', 9, interval '24 hours'), ('agent', 9, interval '24 hours')) AS c (name, digits, lifetime)
   WHERE c.name = p_carrier;
$$;

-- The user's code for the carrier; {issued: false} when it matches a live
-- code of anyone, so the caller draws again.
CREATE FUNCTION vessa_private.issue_pairing_code(p_user uuid, p_carrier text, p_code text) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = pg_catalog AS $$
DECLARE
  carrier record;
  hash text := encode(sha256(convert_to(p_code, 'UTF8')), 'hex');
  issued_at timestamptz := clock_timestamp();
  expires timestamptz;
BEGIN
  SELECT * INTO carrier FROM vessa_private.pairing_carrier(p_carrier);
  IF carrier.digits IS NULL THEN
    RETURN jsonb_build_object('status', 400, 'body', jsonb_build_object('error', 'Unknown pairing carrier.'));
  END IF;
  IF p_code !~ ('^[0-9]{' || carrier.digits || '}$') THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'invalid p_code';
  END IF;
  expires := issued_at + carrier.lifetime;
  DELETE FROM public.pairing_codes WHERE code_hash = hash AND (consumed_at IS NOT NULL OR expires_at <= issued_at);
  INSERT INTO public.pairing_codes (code_hash, user_id, carrier, created_at, expires_at)
  VALUES (hash, p_user, p_carrier, issued_at, expires) ON CONFLICT (code_hash) DO NOTHING;
  IF NOT FOUND THEN RETURN jsonb_build_object('issued', false); END IF;
  RETURN jsonb_build_object('issued', true, 'status', 200, 'body',
                            jsonb_build_object('code', p_code, 'expires_at', expires, 'carrier', p_carrier));
END;
$$;

-- Whether the subject made `p_limit` wrong guesses within ten minutes, the
-- last of them less than ten minutes ago.
CREATE FUNCTION vessa_private.guesses_locked(p_subject text, p_limit integer) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog AS $$
  SELECT EXISTS (
    SELECT 1 FROM (
      SELECT at, lag(at, p_limit - 1) OVER (ORDER BY at) AS earlier
        FROM public.guess_failures
       WHERE subject = p_subject AND at > clock_timestamp() - interval '20 minutes') g
     WHERE g.earlier IS NOT NULL AND g.at - g.earlier < interval '10 minutes'
       AND clock_timestamp() - g.at < interval '10 minutes');
$$;

CREATE FUNCTION vessa_private.count_wrong_guess(p_subject text) RETURNS void
LANGUAGE sql VOLATILE SECURITY DEFINER SET search_path = pg_catalog AS $$
  DELETE FROM public.guess_failures WHERE at <= clock_timestamp() - interval '20 minutes';
  INSERT INTO public.guess_failures (subject, at) VALUES (p_subject, clock_timestamp());
$$;

-- A code typed on a device that is not signed in yet: the limits are all
-- that stands between a guesser and a session, five wrong guesses per
-- installation and twenty across all of them (the installation id is the
-- guesser's own pick). An accepted code answers the user it pairs with.
CREATE FUNCTION vessa_private.consume_pairing_code(p_installation text, p_code text) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = pg_catalog AS $$
DECLARE
  installation text := 'pairing:installation:' || p_installation;
  hash text := encode(sha256(convert_to(p_code, 'UTF8')), 'hex');
  found_code public.pairing_codes;
  failure text;
  status integer;
BEGIN
  IF p_installation IS NULL OR p_installation = '' OR octet_length(p_installation) > 256 THEN
    RETURN jsonb_build_object('status', 400, 'body', jsonb_build_object('error', 'The installation id is missing.'));
  END IF;
  IF p_code IS NULL OR p_code !~ '^([0-9]{6}|[0-9]{9})$' THEN
    RETURN jsonb_build_object('status', 400, 'body', jsonb_build_object('error', 'A pairing code has 6 or 9 digits.'));
  END IF;
  IF vessa_private.guesses_locked(installation, 5) OR vessa_private.guesses_locked('pairing', 20) THEN
    RETURN jsonb_build_object('status', 429,
                              'body', jsonb_build_object('error', 'Too many wrong pairing codes. Wait 10 minutes.'));
  END IF;
  SELECT * INTO found_code FROM public.pairing_codes WHERE code_hash = hash FOR UPDATE;
  IF NOT FOUND OR found_code.consumed_at IS NOT NULL THEN
    status := 404;
    failure := 'That pairing code is not valid.';
  ELSIF found_code.expires_at <= clock_timestamp() THEN
    status := 410;
    failure := 'That pairing code has expired.';
  END IF;
  IF failure IS NOT NULL THEN
    PERFORM vessa_private.count_wrong_guess(installation);
    PERFORM vessa_private.count_wrong_guess('pairing');
    RETURN jsonb_build_object('status', status, 'body', jsonb_build_object('error', failure));
  END IF;
  UPDATE public.pairing_codes SET consumed_at = clock_timestamp() WHERE code_hash = hash;
  RETURN jsonb_build_object('status', 200, 'user_id', found_code.user_id);
END;
$$;

REVOKE ALL ON FUNCTION vessa_private.pairing_carrier(text), vessa_private.issue_pairing_code(uuid, text, text),
  vessa_private.guesses_locked(text, integer), vessa_private.count_wrong_guess(text),
  vessa_private.consume_pairing_code(text, text) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION vessa_private.issue_pairing_code(uuid, text, text),
  vessa_private.consume_pairing_code(text, text) TO service_role;
