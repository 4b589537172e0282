-- The device sealing functions: the account's seal mode, the recipients
-- device descriptions are sealed to, and the sealed descriptions themselves.
-- The server only stores envelopes; it never holds a key that opens one.
-- Parameters are jsonb and checked here, as in the device functions.

CREATE FUNCTION public.get_device_seal_mode() RETURNS text
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog AS $$
  SELECT vessa_private.device_seal_mode(auth.uid());
$$;

-- Ready when every device that can still read its description would find it
-- sealed to itself; otherwise some device would lose what it shows. The mode
-- never goes back.
CREATE FUNCTION public.set_device_seal_mode(target_mode jsonb DEFAULT NULL) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = pg_catalog AS $$
DECLARE
  caller uuid := auth.uid();
  unready text;
BEGIN
  IF vessa_private.param_any_text(target_mode, 'target_mode') <> 'sealed_only' THEN
    PERFORM vessa_private.param_invalid('target_mode', 'the mode only moves to sealed_only');
  END IF;
  -- Registering and switching lock the account's seal state before they
  -- check, so neither slips in between the other's check and its write.
  PERFORM 1 FROM public.account_seal_state a WHERE a.user_id = caller FOR UPDATE;
  IF vessa_private.device_seal_mode(caller) <> 'sealed_only' THEN
    SELECT string_agg(' ' || d.installation_id, '' ORDER BY d.installation_id COLLATE "C") INTO unready
      FROM public.devices d JOIN auth.sessions s ON s.id = d.session_id
     WHERE d.user_id = caller AND d.retired_at IS NULL AND d.revoked_at IS NULL
       AND (d.device_semantics_sealed IS NULL OR NOT EXISTS (
              SELECT 1 FROM public.device_seal_recipients r
               WHERE r.user_id = d.user_id AND r.installation_id = d.installation_id));
    IF unready IS NOT NULL THEN
      RAISE EXCEPTION USING ERRCODE = '55000', MESSAGE = 'sealed_only prerequisites not met',
                            DETAIL = 'not sealed or not a recipient:' || unready;
    END IF;
    INSERT INTO public.account_seal_state AS a (user_id, mode) VALUES (caller, 'sealed_only')
    ON CONFLICT (user_id) DO UPDATE SET mode = 'sealed_only';
  END IF;
  RETURN jsonb_build_object('mode', 'sealed_only');
END;
$$;

-- Rows already clean keep their stamp: a wipe per pass must not churn.
CREATE FUNCTION public.wipe_device_plaintext_semantics() RETURNS void
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = pg_catalog AS $$
BEGIN
  IF vessa_private.device_seal_mode(auth.uid()) <> 'sealed_only' THEN
    RAISE EXCEPTION USING ERRCODE = '55000', MESSAGE = 'plaintext wipe requires sealed_only mode';
  END IF;
  UPDATE public.devices d
     SET name = vessa_private.device_generic_name(d.platform), ssh_username = NULL, ssh_port = NULL
   WHERE d.user_id = auth.uid()
     AND (d.name IS DISTINCT FROM vessa_private.device_generic_name(d.platform) OR d.ssh_username IS NOT NULL
          OR d.ssh_port IS NOT NULL);
END;
$$;

-- Only the session the device currently reports from speaks for it; any
-- other gets "device session mismatch" and reports itself first. One
-- recipient per installation: a new id replaces the old one.
CREATE FUNCTION public.register_device_seal_recipient(
  device_installation_id jsonb DEFAULT NULL, seal_recipient_id jsonb DEFAULT NULL,
  seal_public_key_b64 jsonb DEFAULT NULL, seal_persistence jsonb DEFAULT NULL) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = pg_catalog AS $$
DECLARE
  caller uuid := auth.uid();
  installation text := vessa_private.param_any_text(device_installation_id, 'device_installation_id');
  recipient text := vessa_private.param_identifier(seal_recipient_id, 'seal_recipient_id', 128);
  public_key text := vessa_private.param_any_text(seal_public_key_b64, 'seal_public_key_b64');
  persistence text := vessa_private.param_one_of(seal_persistence, 'seal_persistence', ARRAY['persistent', 'session']);
  key_id text;
  session record;
  device public.devices;
  existing public.device_seal_recipients;
  replaced bigint;
  set_changed boolean;
  epoch bigint;
BEGIN
  -- Exactly 32 bytes in padded standard base64, unused bits zero: the one
  -- text of each key.
  IF public_key !~ '^[A-Za-z0-9+/]{42}[AEIMQUYcgkosw048]=$' THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'invalid seal public key';
  END IF;
  key_id := encode(sha256(decode(public_key, 'base64')), 'hex');
  session := vessa_private.device_caller_session();
  PERFORM 1 FROM public.account_seal_state a WHERE a.user_id = caller FOR UPDATE;
  SELECT * INTO device FROM public.devices d WHERE d.user_id = caller AND d.installation_id = installation;
  IF NOT FOUND OR device.retired_at IS NOT NULL OR device.revoked_at IS NOT NULL
     OR device.session_id IS DISTINCT FROM session.session_id THEN
    RAISE EXCEPTION USING ERRCODE = 'P0001', MESSAGE = 'device session mismatch';
  END IF;

  SELECT * INTO existing FROM public.device_seal_recipients r WHERE r.user_id = caller AND r.recipient_id = recipient;
  DELETE FROM public.device_seal_recipients r
   WHERE r.user_id = caller AND r.installation_id = installation AND r.recipient_id <> recipient;
  GET DIAGNOSTICS replaced = ROW_COUNT;
  set_changed := existing.user_id IS NULL OR existing.key_id <> key_id OR existing.installation_id <> installation
                 OR replaced > 0;
  IF existing.user_id IS NULL
     AND (SELECT count(*) FROM public.device_seal_recipients r WHERE r.user_id = caller) >= 64 THEN
    RAISE EXCEPTION USING ERRCODE = '54000', MESSAGE = 'too many seal recipients';
  END IF;
  INSERT INTO public.device_seal_recipients AS r (user_id, recipient_id, installation_id, public_key_b64, key_id,
                                                  persistence, created_at)
  VALUES (caller, recipient, installation, public_key, key_id, persistence, clock_timestamp())
  ON CONFLICT (user_id, recipient_id) DO UPDATE SET
    installation_id = EXCLUDED.installation_id, public_key_b64 = EXCLUDED.public_key_b64,
    key_id = EXCLUDED.key_id, persistence = EXCLUDED.persistence
  WHERE (r.installation_id, r.public_key_b64, r.key_id, r.persistence)
        IS DISTINCT FROM (EXCLUDED.installation_id, EXCLUDED.public_key_b64, EXCLUDED.key_id, EXCLUDED.persistence);
  IF set_changed THEN
    epoch := vessa_private.device_advance_recipient_epoch(caller);
  ELSE
    epoch := vessa_private.device_recipient_epoch(caller);
  END IF;
  RETURN jsonb_build_object('recipient_id', recipient, 'key_id', key_id, 'recipient_epoch', epoch);
END;
$$;

-- Byte order of the ids: the order every device seals its recipients in.
CREATE FUNCTION public.list_device_seal_recipients() RETURNS jsonb
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog AS $$
  SELECT coalesce(jsonb_agg(jsonb_build_object('recipient_id', r.recipient_id, 'installation_id', r.installation_id,
                                               'public_key_b64', r.public_key_b64, 'key_id', r.key_id,
                                               'recipient_epoch', vessa_private.device_recipient_epoch(auth.uid()))
                            ORDER BY r.recipient_id COLLATE "C"), '[]')
    FROM public.device_seal_recipients r WHERE r.user_id = auth.uid();
$$;

-- The envelope must say what it claims to replace, so a stale writer cannot
-- pass off an old envelope as the next revision. The problem as the error's
-- details, none for a good one.
CREATE FUNCTION vessa_private.device_envelope_problem(p_envelope jsonb, p_revision bigint, p_epoch bigint)
RETURNS text LANGUAGE plpgsql IMMUTABLE SET search_path = pg_catalog AS $$
DECLARE
  problem text;
BEGIN
  problem := vessa_private.device_member_problem(p_envelope, 'new_envelope', 'v', 'an integer');
  IF problem IS NOT NULL THEN RETURN problem; END IF;
  IF (p_envelope ->> 'v')::numeric <> 1 THEN RETURN 'v must be 1'; END IF;
  problem := coalesce(vessa_private.device_member_problem(p_envelope, 'new_envelope', 'alg', 'a string'),
                      vessa_private.device_member_problem(p_envelope, 'new_envelope', 'n', 'a string'),
                      vessa_private.device_member_problem(p_envelope, 'new_envelope', 'c', 'a string'),
                      vessa_private.device_member_problem(p_envelope, 'new_envelope', 'r', 'an object'));
  IF problem IS NOT NULL THEN RETURN problem; END IF;
  IF p_envelope -> 'r' = '{}' THEN RETURN 'r names no recipient'; END IF;
  problem := vessa_private.device_member_problem(p_envelope, 'new_envelope', 'rev', 'an integer');
  IF problem IS NOT NULL THEN RETURN problem; END IF;
  IF (p_envelope ->> 'rev')::numeric <> p_revision::numeric + 1 THEN RETURN 'rev must be expected_revision + 1'; END IF;
  problem := vessa_private.device_member_problem(p_envelope, 'new_envelope', 'epoch', 'an integer');
  IF problem IS NOT NULL THEN RETURN problem; END IF;
  IF (p_envelope ->> 'epoch')::numeric <> p_epoch THEN RETURN 'epoch must be expected_recipient_epoch'; END IF;
  RETURN NULL;
END;
$$;

-- Swaps the sealed description only from the revision and recipient epoch
-- the caller sealed against.
CREATE FUNCTION public.reseal_device_semantics(
  target_installation_id jsonb DEFAULT NULL, caller_recipient_id jsonb DEFAULT NULL,
  expected_revision jsonb DEFAULT NULL, expected_recipient_epoch jsonb DEFAULT NULL,
  new_envelope jsonb DEFAULT NULL) RETURNS void
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = pg_catalog AS $$
DECLARE
  caller uuid := auth.uid();
  target text := vessa_private.param_any_text(target_installation_id, 'target_installation_id');
  recipient text := vessa_private.param_any_text(caller_recipient_id, 'caller_recipient_id');
  revision_expected bigint := vessa_private.param_integer(expected_revision, 'expected_revision',
                                                          p_whole_floats => false);
  epoch_expected bigint := vessa_private.param_integer(expected_recipient_epoch, 'expected_recipient_epoch',
                                                       p_whole_floats => false);
  problem text;
  device public.devices;
  session record;
  recipient_installation text;
  epoch bigint;
BEGIN
  PERFORM vessa_private.param_object(new_envelope, 'new_envelope');
  problem := vessa_private.device_envelope_problem(new_envelope, revision_expected, epoch_expected);
  IF problem IS NOT NULL THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'invalid seal envelope', DETAIL = problem;
  END IF;

  -- Locked, so two writers expecting the same revision cannot both swap; the
  -- device row before the seal state, in the order the other writers take.
  SELECT * INTO device FROM public.devices d WHERE d.user_id = caller AND d.installation_id = target FOR UPDATE;
  IF NOT FOUND OR device.retired_at IS NOT NULL THEN
    RAISE EXCEPTION USING ERRCODE = 'P0002', MESSAGE = 'device_not_found';
  END IF;
  PERFORM 1 FROM public.account_seal_state a WHERE a.user_id = caller FOR SHARE;
  session := vessa_private.device_caller_session();
  SELECT r.installation_id INTO recipient_installation FROM public.device_seal_recipients r
   WHERE r.user_id = caller AND r.recipient_id = recipient;
  IF recipient_installation IS NULL OR recipient_installation IS DISTINCT FROM session.installation_id THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'caller is not a registered seal recipient';
  END IF;
  epoch := vessa_private.device_recipient_epoch(caller);
  IF device.device_semantics_revision <> revision_expected OR epoch <> epoch_expected THEN
    RAISE EXCEPTION USING ERRCODE = '40001', MESSAGE = 'seal_conflict',
      DETAIL = format('seal_conflict: revision %s, recipient epoch %s', device.device_semantics_revision, epoch);
  END IF;
  UPDATE public.devices d SET device_semantics_sealed = new_envelope,
                              device_semantics_revision = device.device_semantics_revision + 1
   WHERE d.user_id = caller AND d.installation_id = target;
END;
$$;

CALL vessa_private.grant_to_signed_in(ARRAY[
  'public.get_device_seal_mode()', 'public.set_device_seal_mode(jsonb)', 'public.wipe_device_plaintext_semantics()',
  'public.register_device_seal_recipient(jsonb, jsonb, jsonb, jsonb)', 'public.list_device_seal_recipients()',
  'public.reseal_device_semantics(jsonb, jsonb, jsonb, jsonb, jsonb)']);
REVOKE ALL ON FUNCTION vessa_private.device_envelope_problem(jsonb, bigint, bigint) FROM PUBLIC;
