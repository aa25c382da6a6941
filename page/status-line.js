// The status line: a message stands for three seconds, then the line reads 就绪 again.
export function createStatusLine(element) {
    return function showStatus(message) {
        element.textContent = message;
        setTimeout(() => {
            element.textContent = '就绪';
        }, 3000);
    };
}
