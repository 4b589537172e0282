-- The part of a hosted auth service the migrations rely on, for the tests
-- only: the client roles, users and their sessions, the signed-in user of a
-- request, and checking a reauthentication code the service mailed.

DO $$
BEGIN
  IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'anon') THEN CREATE ROLE anon NOLOGIN; END IF;
  IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'authenticated') THEN CREATE ROLE authenticated NOLOGIN; END IF;
  IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'service_role') THEN
    CREATE ROLE service_role NOLOGIN BYPASSRLS;
  END IF;
END;
$$;

CREATE SCHEMA auth;
GRANT USAGE ON SCHEMA auth TO anon, authenticated, service_role;

CREATE TABLE auth.users (
  id uuid PRIMARY KEY,
  email text NOT NULL UNIQUE,
  created_at timestamptz NOT NULL DEFAULT clock_timestamp()
);

-- A session ends by its row going away.
CREATE TABLE auth.sessions (
  id uuid PRIMARY KEY,
  user_id uuid NOT NULL REFERENCES auth.users(id) ON DELETE CASCADE,
  created_at timestamptz NOT NULL DEFAULT clock_timestamp()
);

CREATE TABLE auth.reauthentication_codes (
  user_id uuid PRIMARY KEY REFERENCES auth.users(id) ON DELETE CASCADE,
  code_hash text NOT NULL,
  expires_at timestamptz NOT NULL,
  attempts integer NOT NULL DEFAULT 0,
  consumed_at timestamptz
);

CREATE FUNCTION auth.uid() RETURNS uuid LANGUAGE sql STABLE AS $$
  SELECT nullif(current_setting('request.jwt.claims', true)::jsonb ->> 'sub', '')::uuid
$$;
GRANT EXECUTE ON FUNCTION auth.uid() TO anon, authenticated, service_role;

-- 'accepted' spends the code; 'wrong' counts a guess, 'expired', 'exhausted'
-- and 'none' change nothing.
CREATE FUNCTION auth.consume_reauthentication_code(p_user uuid, p_code text) RETURNS text
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog AS $$
DECLARE
  live auth.reauthentication_codes;
BEGIN
  SELECT * INTO live FROM auth.reauthentication_codes WHERE user_id = p_user AND consumed_at IS NULL FOR UPDATE;
  IF NOT FOUND THEN RETURN 'none'; END IF;
  IF live.expires_at <= clock_timestamp() THEN RETURN 'expired'; END IF;
  IF live.attempts >= 5 THEN RETURN 'exhausted'; END IF;
  IF live.code_hash = encode(sha256(convert_to(p_code, 'UTF8')), 'hex') THEN
    UPDATE auth.reauthentication_codes SET consumed_at = clock_timestamp() WHERE user_id = p_user;
    RETURN 'accepted';
  END IF;
  UPDATE auth.reauthentication_codes SET attempts = attempts + 1 WHERE user_id = p_user;
  RETURN 'wrong';
END;
$$;
