import { cleanup, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { afterEach, describe, expect, test, vi } from "vitest";
import { CodeInput, pastedDigits, setCodeBox } from "./CodeInput";

function Harness({
  initial = "",
  onComplete,
  disabled,
}: {
  initial?: string;
  onComplete?: (value: string) => void;
  disabled?: boolean;
}) {
  const [value, setValue] = useState(initial);
  return (
    <>
      <CodeInput
        value={value}
        onChange={setValue}
        onComplete={onComplete}
        disabled={disabled}
        label="Code"
      />
      <output data-testid="value">{value}</output>
    </>
  );
}

afterEach(cleanup);

const box = (n: number) => screen.getByRole("textbox", { name: `Code ${n}` });
const value = () => screen.getByTestId("value").textContent;

describe("setCodeBox and pastedDigits", () => {
  test.each([
    ["", 0, "4", "4"],
    ["12", 2, "3", "123"],
    ["123", 1, "9", "193"],
    ["123", 2, "", "12"],
    ["123456", 5, "0", "123450"],
  ])("%j with box %i set to %j gives %j", (start, index, char, expected) => {
    expect(setCodeBox(start, index, char, 6)).toBe(expected);
  });

  test.each([
    ["1 2 3 4 5 6", "123456"],
    ["code: 98-76-54-32", "987654"],
    ["abc", ""],
  ])("digits of %j", (text, expected) => {
    expect(pastedDigits(text, 6)).toBe(expected);
  });
});

describe("CodeInput", () => {
  test("a group named by its label with one named box per digit; the first offers autofill", () => {
    render(<Harness />);
    expect(screen.getByRole("group", { name: "Code" })).toBeTruthy();
    expect(screen.getAllByRole("textbox")).toHaveLength(6);
    expect(box(1).getAttribute("autocomplete")).toBe("one-time-code");
  });

  test("typing digits moves along and completes on the sixth", async () => {
    const user = userEvent.setup();
    const onComplete = vi.fn();
    render(<Harness onComplete={onComplete} />);
    await user.click(box(1));
    await user.keyboard("12345");
    expect(value()).toBe("12345");
    expect(document.activeElement).toBe(box(6));
    expect(onComplete).not.toHaveBeenCalled();
    await user.keyboard("6");
    expect(onComplete).toHaveBeenCalledExactlyOnceWith("123456");
  });

  test("letters are ignored and the focus stays", async () => {
    const user = userEvent.setup();
    render(<Harness />);
    await user.click(box(1));
    await user.keyboard("a");
    expect(value()).toBe("");
    expect(document.activeElement).toBe(box(1));
  });

  test("typing over a filled box keeps the new digit", async () => {
    const user = userEvent.setup();
    render(<Harness initial="123" />);
    await user.click(box(2));
    await user.keyboard("7");
    expect(value()).toBe("173");
    expect(document.activeElement).toBe(box(3));
  });

  test("backspace in an empty fourth box clears the third and moves there", async () => {
    const user = userEvent.setup();
    render(<Harness initial="123" />);
    await user.click(box(4));
    await user.keyboard("{Backspace}");
    expect(value()).toBe("12");
    expect(document.activeElement).toBe(box(3));
  });

  test("backspace in a filled box clears it and stays", async () => {
    const user = userEvent.setup();
    render(<Harness initial="123" />);
    await user.click(box(3));
    await user.keyboard("{Backspace}");
    expect(value()).toBe("12");
    expect(document.activeElement).toBe(box(3));
  });

  test("arrows move one box and stop at the ends", async () => {
    const user = userEvent.setup();
    render(<Harness />);
    await user.click(box(1));
    await user.keyboard("{ArrowLeft}");
    expect(document.activeElement).toBe(box(1));
    await user.keyboard("{ArrowRight}{ArrowRight}");
    expect(document.activeElement).toBe(box(3));
    await user.keyboard("{ArrowLeft}");
    expect(document.activeElement).toBe(box(2));
    await user.click(box(6));
    await user.keyboard("{ArrowRight}");
    expect(document.activeElement).toBe(box(6));
  });

  test("pasting spaced digits fills every box and completes", async () => {
    const user = userEvent.setup();
    const onComplete = vi.fn();
    render(<Harness onComplete={onComplete} />);
    await user.click(box(3));
    await user.paste("1 2 3 4 5 6");
    expect(value()).toBe("123456");
    expect(onComplete).toHaveBeenCalledExactlyOnceWith("123456");
    expect(document.activeElement).toBe(box(6));
  });

  test("pasting fewer digits replaces the value and focuses the next box", async () => {
    const user = userEvent.setup();
    const onComplete = vi.fn();
    render(<Harness initial="999999" onComplete={onComplete} />);
    await user.click(box(1));
    await user.paste("42");
    expect(value()).toBe("42");
    expect(document.activeElement).toBe(box(3));
    expect(onComplete).not.toHaveBeenCalled();
  });

  test("pasting only letters does nothing", async () => {
    const user = userEvent.setup();
    render(<Harness initial="12" />);
    await user.click(box(1));
    await user.paste("abcdef");
    expect(value()).toBe("12");
  });

  test("disabled disables every box", () => {
    render(<Harness disabled />);
    for (let n = 1; n <= 6; n++) expect((box(n) as HTMLInputElement).disabled).toBe(true);
  });
});
